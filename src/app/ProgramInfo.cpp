// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace kvqor::app {

namespace {

// Only exact matches count, so "--help=x" does not. Arguments after "--" are not options. For
// example, ["kvqor", "--", "-h"] gives false.
bool Asks(const QStringList& arguments, QLatin1StringView shortName, QLatin1StringView longName) {
    // The first argument is the program's own name; a "--" ends the options, as usual.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1StringView("--"))
            return false;
        if (arguments[i] == shortName || arguments[i] == longName)
            return true;
    }
    return false;
}

bool AsksHelp(const QStringList& arguments) {
    return Asks(arguments, QLatin1StringView("-h"), QLatin1StringView("--help"));
}

bool AsksVersion(const QStringList& arguments) {
    return Asks(arguments, QLatin1StringView("-V"), QLatin1StringView("--version"));
}

// AnswerInfoRequest prints this text, followed by the user guide's path.
constexpr QLatin1StringView kUsage(
    "Usage: kvqor [--version] [--help] [--job FILE] [--line] [Qt options]\n"
    "\n"
    "The desktop program for the KV-QOR programmer of AT89C, AT89S and AT90S\n"
    "microcontrollers. Without options it opens its window; other arguments go to Qt,\n"
    "e.g. -platform offscreen. The command-line program is kvqor-cli.\n"
    "\n"
    "  -h, --help      show this text\n"
    "  -V, --version   show the version\n"
    "  --job FILE      open the job FILE in operator mode\n"
    "  --line          open the line window too (several programmers side by side);\n"
    "                  with --job, every tile runs the job\n"
    "\n");

}  // namespace

QString ProgramVersion() {
    return QStringLiteral(KVQOR_VERSION);
}

// The file beside the program is looked for first, then the installed help directory relative to
// the program's directory. If neither exists, the path beside the program is returned, so the
// caller can still name a missing file.
QString FindHelpFile(const QString& programDir, const QString& fileName) {
    const QDir dir(programDir);
    const QString beside = dir.filePath(fileName);
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(KVQOR_HELP_DIR_FROM_BIN "/") + fileName));
    for (const QString& candidate : {beside, installed}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return beside;
}

bool AsksLine(const QStringList& arguments) {
    // The option has no short form, so the same name is passed twice.
    return Asks(arguments, QLatin1StringView("--line"), QLatin1StringView("--line"));
}

bool IsInfoRequest(const QStringList& arguments) {
    return AsksHelp(arguments) || AsksVersion(arguments);
}

// "--job FILE" and "--job=FILE" both work. An empty result means no job was asked for. The
// argument after "--job" is taken as the file whatever it is, so "--job --line" names a file
// "--line". "--job a --job=b" is an error, as is "--job" at the end or an empty value.
Result<QString> JobArgument(const QStringList& arguments) {
    const QLatin1StringView option("--job");
    QString path;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1StringView("--"))
            break;
        QString value;
        if (a == option) {
            if (i + 1 >= arguments.size())
                return Error{"--job needs a job file", {}};
            value = arguments[++i];
        } else if (a.startsWith(option + QLatin1Char('='))) {
            value = a.mid(option.size() + 1);
        } else {
            continue;
        }
        if (value.isEmpty())
            return Error{"--job needs a job file", {}};
        if (!path.isEmpty())
            return Error{
                "only one job can be opened, not both " + path.toStdString() + " and " + value.toStdString(),
                {}};
        path = value;
    }
    return path;
}

int AnswerInfoRequest(const QStringList& arguments, const QString& helpFile, QTextStream& out) {
    // Help wins when both help and version are asked for. Either way the answer is flushed and 0
    // is returned.
    if (AsksHelp(arguments)) {
        out << kUsage << "User guide: " << QDir::toNativeSeparators(helpFile);
        if (!QFileInfo(helpFile).isFile())
            out << " (missing)";
        out << '\n';
    } else {
        out << "kvqor " << ProgramVersion() << '\n';
    }
    out.flush();
    return 0;
}

}  // namespace kvqor::app
