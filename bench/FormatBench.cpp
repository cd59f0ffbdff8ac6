// SPDX-License-Identifier: GPL-3.0-or-later
// Load and save of a full 64 KiB image in every firmware format, beside srec_cat converting the
// same file in the same run (for ELF, which srec_cat does not read, avr-objcopy writing its flash
// image). Prints the figures; asserts nothing.
//
// Usage: format_bench [runs]   (default 21; the median of the runs is printed)

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTools.h"
#include "device/ImageFile.h"
#include "device/SafeWrite.h"
#include "device/Workspace.h"

namespace {

using namespace kvqor;
using bench::Figure;
using bench::NoFigure;
using bench::OnPath;
using bench::Spawn;
using bench::TimeMs;
namespace fs = std::filesystem;

// Every format's ratio figure carries this goal, whether it was measured or is n/a;
// scripts/bench.sh does the comparing.
constexpr const char* kRatioGoal = ">= 3";

// Lowercases the format name and turns spaces and hyphens into underscores. For example, "Intel
// HEX" gives "format.intel_hex.ratio" and "S-record" gives "format.s_record.ratio".
std::string FigureName(const char* format) {
    std::string name = "format.";
    for (const char* c = format; *c != 0; ++c)
        name +=
            *c == ' ' || *c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return name + ".ratio";
}

// One row of the table. The name is both printed and turned into the figure name, and file is the
// input under the temporary folder.
struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> convert;  // the other program's command; @in and @out are the files
};

// An ELF file of the image as avr-gcc links it: one loadable segment of 64 KiB at 0000h.
bool MakeElf(const fs::path& folder, const fs::path& binary, const fs::path& elf) {
    // The assembler source pulls the binary image in raw with .incbin, so the ELF holds exactly
    // the bytes of full.bin. The source is written even when avr-gcc is absent.
    const fs::path source = folder / "full.S";
    std::ofstream(source) << ".section .text\n.incbin \"" << binary.string() << "\"\n";
    return OnPath("avr-gcc") && Spawn({"avr-gcc", "-mmcu=atmega128", "-nostdlib", "-nostartfiles", "-o",
                                       elf.string(), source.string()});
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric, zero or negative argument gives atoi's 0 or less, which is clamped to one
    // run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's path afterwards.
    char pattern[] = "/tmp/kvqor-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;

    HexImage image;
    // The fixed seed makes every run benchmark the same bytes. Each byte is the low 8 bits of one
    // generator output.
    std::mt19937 gen(7);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(gen());
    // The reference files come from kvqor's own writer. The binary file must exist before MakeElf,
    // which builds the ELF from it.
    for (ImageFormat f : {ImageFormat::IntelHex, ImageFormat::SRecord, ImageFormat::Binary}) {
        const char* name = f == ImageFormat::IntelHex  ? "full.hex"
                           : f == ImageFormat::SRecord ? "full.s19"
                                                       : "full.bin";
        if (auto written = WriteFileSafely(folder / name, ImageText(f, image, 0xFFFF)); !written) {
            std::fprintf(stderr, "cannot write %s: %s\n", name, written.Failure().message.c_str());
            return 1;
        }
    }
    const bool haveElf = MakeElf(folder, folder / "full.bin", folder / "full.elf");

    const std::vector<Format> formats{
        {"Intel HEX", "full.hex", {"srec_cat", "@in", "-intel", "-o", "@out", "-intel"}},
        {"S-record", "full.s19", {"srec_cat", "@in", "-motorola", "-o", "@out", "-motorola"}},
        {"binary", "full.bin", {"srec_cat", "@in", "-binary", "-o", "@out", "-binary"}},
        {"ELF", "full.elf", {"avr-objcopy", "-O", "binary", "@in", "@out"}},
    };
    std::printf(
        "Full 64 KiB image, median of %d runs; kvqor saves through a temporary file, fsync and rename\n",
        runs);
    std::printf("  %-10s %9s %9s %9s %12s %9s %7s %9s\n", "format", "load ms", "save ms", "text ms",
                "converter", "conv. ms", "ratio", "no fsync");
    for (const Format& f : formats) {
        const fs::path input = folder / f.file;
        // Without the ELF there is nothing to load, so the row and its figure say why instead.
        if (std::string(f.name) == "ELF" && !haveElf) {
            std::printf("  %-10s avr-gcc not found: left out\n", f.name);
            NoFigure(FigureName(f.name), "x", kRatioGoal, "avr-gcc not installed");
            continue;
        }
        // A fresh workspace for each format. The load runs repeatedly into it, and only the last
        // result is checked against the generated image; a mismatch ends the program with 1.
        Workspace ws;
        const double loadMs = TimeMs(runs, [&] { ws.OpenImageFile(input, f.file); });
        if (ws.Buffer.HexBuffer != image) {
            std::fprintf(stderr, "%s: load did not give the image back\n", f.name);
            return 1;
        }
        // ELF is not written: its row shows what saving the image it loaded as Intel HEX costs.
        const ImageFormat saveFormat =
            std::string(f.name) == "ELF" ? ImageFormat::IntelHex : SaveFormatFor(f.file);
        const fs::path output = folder / ("saved-" + std::string(f.file));
        // Only building the text is timed here. saveMs below adds the safe write, so their
        // difference is what the temporary file, fsync and rename cost.
        const double textMs = TimeMs(runs, [&] { (void)ImageText(saveFormat, ws.Buffer.HexBuffer, 0xFFFF); });
        const double saveMs = TimeMs(
            runs, [&] { (void)WriteFileSafely(output, ImageText(saveFormat, ws.Buffer.HexBuffer, 0xFFFF)); });

        // kvqor's own times are still printed when the converter is missing; only the ratio
        // becomes n/a.
        if (!OnPath(f.convert.front())) {
            std::printf("  %-10s %9.3f %9.3f %9.3f %12s not found\n", f.name, loadMs, saveMs, textMs,
                        f.convert.front().c_str());
            NoFigure(FigureName(f.name), "x", kRatioGoal, f.convert.front() + " not installed");
            continue;
        }
        std::vector<std::string> args = f.convert;
        for (auto& a : args) {
            if (a == "@in")
                a = input.string();
            if (a == "@out")
                a = (folder / ("converted-" + std::string(f.file))).string();
        }
        bool ok = true;
        // Spawn is called on every run before ok is tested, so all runs execute, but any single
        // failure marks the whole format as failed.
        const double convertMs = TimeMs(runs, [&] { ok = Spawn(args) && ok; });
        if (!ok) {
            std::printf("  %-10s %s failed\n", f.name, f.convert.front().c_str());
            NoFigure(FigureName(f.name), "x", kRatioGoal, f.convert.front() + " failed");
            continue;
        }
        // Worked example: a 30 ms conversion against 2 ms load and 4 ms save gives 5.0x. With 1 ms
        // of text instead of the save, the no-fsync column gives 10.0x.
        std::printf("  %-10s %9.3f %9.3f %9.3f %12s %9.3f %6.1fx %8.1fx\n", f.name, loadMs, saveMs, textMs,
                    f.convert.front().c_str(), convertMs, convertMs / (loadMs + saveMs),
                    convertMs / (loadMs + textMs));
        // Only the ratio that includes the fsync becomes a figure; the no-fsync ratio is printed
        // for people only.
        Figure(FigureName(f.name), convertMs / (loadMs + saveMs), "x", kRatioGoal,
               f.convert.front() + "'s time over kvqor's load + save");
    }
    std::printf(
        "  ratio: the converter's time over kvqor's load + save (goal: at least 3x); no fsync: over\n"
        "  load + text, as the converters do not wait for the disk\n");
    fs::remove_all(folder);
    return 0;
}
