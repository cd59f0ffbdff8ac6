// SPDX-License-Identifier: GPL-3.0-or-later
// Load and save of a full 64 KiB image (4096 records of 16 bytes), beside srec_cat converting the
// same file, in one run. Prints the figures; asserts nothing.
//
// Usage: hex_bench [runs]   (default 21; the median of the runs is printed)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/BenchTools.h"
#include "device/IntelHex.h"
#include "device/SafeWrite.h"
#include "device/Workspace.h"

namespace {

using kvqor::bench::Figure;
using kvqor::bench::NoFigure;
using kvqor::bench::OnPath;
using kvqor::bench::TimeMs;

// As for every format (format_bench): the converter's time over kvqor's load + save.
constexpr const char* kRatioGoal = ">= 3";

// Runs srec_cat to convert `in` to `out`, Intel HEX to Intel HEX; false if it failed.
bool SrecCat(const std::filesystem::path& in, const std::filesystem::path& out) {
    return kvqor::bench::Spawn({"srec_cat", in.string(), "-intel", "-o", out.string(), "-intel"});
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvqor;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    char pattern[] = "/tmp/kvqor-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto input = folder / "full64k.hex";
    const auto output = folder / "saved.hex";

    HexImage image;
    std::mt19937 gen(7);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(gen());
    const std::string text = IntelHexText(image, 0xFFFF);
    if (auto written = WriteFileSafely(input, text); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", input.c_str(), written.Failure().message.c_str());
        return 1;
    }

    Workspace ws;
    const double loadMs = TimeMs(runs, [&] { ws.OpenHexFile(input, "full64k.hex"); });
    if (ws.Buffer.HexBuffer != image) {
        std::fprintf(stderr, "load did not give the image back\n");
        return 1;
    }
    const double textMs = TimeMs(runs, [&] { (void)IntelHexText(ws.Buffer.HexBuffer, 0xFFFF); });
    // What File > Save does, at the full 64 KiB: the text, then the safe write (temporary file,
    // fsync, rename).
    const double saveMs =
        TimeMs(runs, [&] { (void)WriteFileSafely(output, IntelHexText(ws.Buffer.HexBuffer, 0xFFFF)); });

    std::printf("Intel HEX, full 64 KiB image: %zu records, %zu bytes of text, median of %d runs\n",
                RowsFor(0xFFFF), text.size(), runs);
    std::printf("  kvqor load (read file + parse)        %8.3f ms\n", loadMs);
    std::printf("  kvqor save, text only                 %8.3f ms\n", textMs);
    std::printf("  kvqor save (text, temp, fsync, rename) %6.3f ms\n", saveMs);
    std::printf("  kvqor load + save                     %8.3f ms\n", loadMs + saveMs);
    Figure("hex.load", loadMs, "ms", "-");
    Figure("hex.save", saveMs, "ms", "-");

    if (!OnPath("srec_cat")) {
        std::printf("  srec_cat not found: comparison skipped (apt-get install srecord)\n");
        NoFigure("hex.srec_cat_ratio", "x", kRatioGoal, "srec_cat not installed");
    } else {
        const auto srecOut = folder / "srec.hex";
        bool ok = true;
        const double srecMs = TimeMs(runs, [&] { ok = SrecCat(input, srecOut) && ok; });
        const auto tiny = folder / "tiny.hex";
        (void)WriteFileSafely(tiny, ":0100000000FF\r\n:00000001FF\r\n");
        const double startMs = TimeMs(runs, [&] { ok = SrecCat(tiny, folder / "tiny-out.hex") && ok; });
        if (!ok) {
            std::printf("  srec_cat failed: comparison skipped\n");
            NoFigure("hex.srec_cat_ratio", "x", kRatioGoal, "srec_cat failed");
        } else {
            std::printf("  srec_cat convert (one process)        %8.3f ms\n", srecMs);
            std::printf("  srec_cat on a 1-byte file (start-up)  %8.3f ms\n", startMs);
            std::printf("  ratio srec_cat / kvqor load + save    %8.1f x\n", srecMs / (loadMs + saveMs));
            std::printf("  ratio without srec_cat's start-up     %8.1f x\n",
                        (srecMs - startMs) / (loadMs + saveMs));
            // srec_cat does not wait for the disk; the fsync of a safe save costs what the disk takes.
            std::printf("  ratio srec_cat / kvqor load + text    %8.1f x  (save without the fsync)\n",
                        srecMs / (loadMs + textMs));
            Figure("hex.srec_cat_ratio", srecMs / (loadMs + saveMs), "x", kRatioGoal,
                   "srec_cat's time over kvqor's load + save");
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
