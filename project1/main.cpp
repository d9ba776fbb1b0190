// SPDX-License-Identifier: GPL-3.0-or-later
// Haftperlen: grows an aggregate of equal discs by ballistic aggregation and
// draws it as it grows.
#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "aggregation/random_source.h"
#include "files/atomic_file.h"
#include "unit1/unit1.h"

namespace {

constexpr const char *kName = "haftperlen";
// The name of the desktop entry and of the icon.
constexpr const char *kAppId = "org.haftperlen.Haftperlen";

int usageError(const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", kName, qPrintable(message));
    return 2;
}

// A seed as the headless tool takes it: 0..4294967295, decimal.
std::optional<uint32_t> parseSeed(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || text.isEmpty() || !text.front().isDigit() || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// An option the program does not know, as it was written: Qt would read
// "-seed" as the four unknown letters s, e, e, d.
QString unknownOption(const QStringList &arguments)
{
    const QStringList shortNames{"h", "v"}, longNames{"help", "version", "seed"};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == "--")
            break;
        if (argument == "--seed") {
            ++i; // its value may start with '-'
            continue;
        }
        if (argument.size() < 2 || !argument.startsWith('-'))
            continue;
        const bool isLong = argument.startsWith("--");
        const QString name = argument.mid(isLong ? 2 : 1).section('=', 0, 0);
        if (!(isLong ? longNames : shortNames).contains(name))
            return argument.section('=', 0, 0);
    }
    return {};
}

// The icon of the desktop entry, as the build drew it at each size.
QIcon applicationIcon()
{
    QIcon icon;
    for (QDirIterator it(":/icons", QDir::Files); it.hasNext();)
        icon.addFile(it.next());
    return icon.isNull() ? QIcon::fromTheme(kAppId) : icon;
}

// The platform Qt would open its window on, and what it needs to do so.
QString missingDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return {}; // offscreen, vnc and the like need no display
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return {};
}

// While the application object starts: a display that cannot be opened ends
// the program with one line instead of an abort and a core dump.
QString g_startupMessage;
void startupMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (g_startupMessage.isEmpty())
        g_startupMessage = message.section('\n', 0, 0);
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: cannot open the window: %s\n", kName,
                     qPrintable(g_startupMessage));
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(kName);
    QCoreApplication::setApplicationVersion(HAFTPERLEN_VERSION);

    // Read before the application object exists, so that a bad option ends
    // with one line before any window system is touched.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Grows an aggregate of equal discs by ballistic aggregation and draws it as it grows.\n"
        "Choose a size in \"Anzahl / Radius\" and click the window, or press Return.\n"
        "The right button opens the menu: Save Picture… (Ctrl+S), Export Positions… (Ctrl+E),\n"
        "Copy Picture (Ctrl+C), Watch It Grow, Grow (Return), Grow Other… (a count, radius\n"
        "and deflection of your own), Measures… (the last run's numbers and plots), the\n"
        "run's controls Stop (Esc, keeping what is placed), Pause (P), Step One Disc (.),\n"
        "Step Ten Discs, Pace (discs a second) and Clear the Queue, and About Haftperlen.");
    // Qt's own options are not offered: they are read from the environment.
    const QCommandLineOption help({"h", "help"}, "Displays help on commandline options.");
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption seedOption(
        "seed",
        "Seed the random source with N, 0..4294967295, instead of the clock: the first run is "
        "then that of haftperlen-cli --seed N --entry E for the selected entry E.",
        "N");
    parser.addOption(seedOption);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const QString unknown = unknownOption(arguments); !unknown.isEmpty())
        return usageError("unknown option " + unknown);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", kName)), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", kName, HAFTPERLEN_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError("unexpected argument: " + parser.positionalArguments().first());
    std::optional<uint32_t> seed;
    // Which of two seeds was meant cannot be known: refused, as the tool refuses it.
    if (parser.values(seedOption).size() > 1)
        return usageError("--seed: given " + QString::number(parser.values(seedOption).size()) +
                          " times; give one seed");
    if (parser.isSet(seedOption)) {
        seed = parseSeed(parser.value(seedOption));
        if (!seed)
            return usageError("--seed: " + parser.value(seedOption) +
                              " is not a whole number in 0..4294967295");
    }
    if (const QString missing = missingDisplay(); !missing.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", kName, qPrintable(missing));
        return 1;
    }

    // Seeded once, from the clock unless told; runs never reseed.
    uint32_t startSeed = 0;
    if (seed) {
        startSeed = *seed;
        aggregation::processRandom().seed(startSeed);
    } else {
        startSeed = aggregation::Randomize();
    }

    // A save cut short by a signal or the file-size limit leaves no temporary.
    files::guardTemporaries();
    const QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // Under Wayland the compositor finds the entry, and its icon, by this name.
    QGuiApplication::setDesktopFileName(kAppId);
    QApplication::setWindowIcon(applicationIcon());

    TForm1 form(aggregation::processRandom());
    form.setStartSeed(startSeed, seed ? TForm1::SeedGiven : TForm1::SeedDrawn);
    Form1 = &form;
    form.show();
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
