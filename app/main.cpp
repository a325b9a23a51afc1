// The program's entry: builds the window on the real bridge or on the
// built-in simulated board and runs it until it is closed.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/ConfigurationGui.h"
#include "app/DataFiles.h"
#include "link/LinkTrace.h"
#include "board/BoardOpening.h"
#include "app/Screenshots.h"
#include "ui/SystemPath.h"

using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;

namespace {

constexpr int EXIT_USAGE = 2;
// The trace's last lines are written out at the end; a reader that takes
// nothing for this long gives up the rest rather than hold the exit.
constexpr std::chrono::seconds TRACE_CLOSE_STALL{2};

struct CommandLine {
    bool simulate = false;
    int simulatedBridges = 1;       // --simulate=N: that many bridges on the simulated bus
    QString screenshotsDirectory;   // empty: no screenshot tour
    QString traceFile;              // empty: no traffic trace
};

void setApplicationNames() {
    QCoreApplication::setApplicationName(QStringLiteral("krv610h38-configurator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KRV_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("krv610h38-configurator"));
}

QIcon applicationIcon() {
    for (const char* resource : {":/icons/app.svg", ":/icons/app.png"}) {
        const QString path = QString::fromLatin1(resource);
        if (QFile::exists(path)) {
            QIcon icon(path);
            if (!icon.isNull()) return icon;
        }
    }
    return QIcon::fromTheme(QStringLiteral("krv610h38-configurator"));
}

// Reads the arguments; returns the exit code when the program should end
// here (help, version, a usage error).
std::optional<int> readCommandLine(QStringList arguments, CommandLine& commandLine) {
    // "--simulate=N" names a count; the parser knows the option only as a
    // switch, so the count is taken off first.
    QString bridgeCount;
    for (QString& argument : arguments) {
        for (const QString& prefix : {QStringLiteral("--simulate="), QStringLiteral("-simulate=")}) {
            if (!argument.startsWith(prefix)) continue;
            bridgeCount = argument.mid(prefix.size());
            argument = QStringLiteral("--simulate");
        }
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Configures the two KRV610H38 high-side switches of the evaluation board through its USB HID bridge.\n"
        "Without options it talks to the bridge on USB. On Linux the bridge's hidraw node must be\n"
        "accessible to you: the udev rule 70-krv610h38.rules grants that. The package installs it; a build\n"
        "from source installs it with cmake --install (or copy packaging/70-krv610h38.rules to\n"
        "/etc/udev/rules.d/ and replug the board).\n"
        "With --simulate it runs on a built-in simulated board instead, so it can be tried without hardware."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Run on the built-in simulated board instead of a bridge on USB. "
                       "--simulate=N attaches N simulated bridges (1 to 4), to try Tools > Select Bridge."));
    const QCommandLineOption screenshotsOption(
        QStringLiteral("screenshots"),
        QStringLiteral("With --simulate: take a picture of every page into <directory>, then quit."),
        QStringLiteral("directory"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write every report sent to and read from the bridge to <file> (created or emptied "
                       "at start), one line each."),
        QStringLiteral("file"));
    parser.addOption(simulateOption);
    parser.addOption(screenshotsOption);
    parser.addOption(traceOption);

    const auto usageError = [&parser](const QString& message) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
        return EXIT_USAGE;
    };
    if (!parser.parse(arguments)) return usageError(parser.errorText());
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst()));
    commandLine.simulate = parser.isSet(simulateOption);
    if (!bridgeCount.isEmpty()) {
        bool isNumber = false;
        const int count = bridgeCount.toInt(&isNumber);
        if (!isNumber || count < 1 || count > 4)
            return usageError(QStringLiteral("--simulate=N takes a number of bridges from 1 to 4, not \"%1\".")
                                  .arg(bridgeCount));
        commandLine.simulatedBridges = count;
    }
    commandLine.screenshotsDirectory = parser.value(screenshotsOption);
    commandLine.traceFile = parser.value(traceOption);
    if (parser.isSet(screenshotsOption) && !commandLine.simulate)
        return usageError(QStringLiteral("--screenshots needs --simulate."));
    return std::nullopt;
}

// Help and version need no display, so they are answered before the window
// system is brought up (which fails on a terminal without one).
bool asksForInformation(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

#ifdef _WIN32
// A window program has no console of its own. Started from one, it answers
// --help and --version there, unless its output already goes somewhere.
void useParentConsole() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!std::freopen("CONOUT$", "w", stdout)) return;
    if (!std::freopen("CONOUT$", "w", stderr)) return;
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
#ifdef _WIN32
    useParentConsole();
#endif
    CommandLine commandLine;
    if (asksForInformation(argc, argv)) {
        QCoreApplication core(argc, argv);
        setApplicationNames();
        return readCommandLine(QCoreApplication::arguments(), commandLine).value_or(0);
    }

    // Constructed before the arguments are read: it takes its own (-platform, -style ...) out of them.
    QApplication app(argc, argv);
    setApplicationNames();
    QApplication::setWindowIcon(applicationIcon());
    if (const std::optional<int> exitCode = readCommandLine(QApplication::arguments(), commandLine))
        return *exitCode;
    const bool simulate = commandLine.simulate;

    ConfigurationGuiOptions options;
    // The simulated bridges are the demo board each, as every other front end's.
    std::variant<BoardLink, OpenError> reached =
        reachBoards(simulate ? BoardTarget::simulated(commandLine.simulatedBridges) : BoardTarget::firstAttached());
    if (std::holds_alternative<OpenError>(reached)) {
        std::fprintf(stderr, "This build has no HID access for this system; run it with --simulate.\n");
        return EXIT_USAGE;
    }
    BoardLink& link = std::get<BoardLink>(reached);
    options.backend = std::move(link.backend);
    options.notifier = std::move(link.notifier);
    options.simulatedBoard = simulate;

    // Said on standard error because the window still works without them (it
    // falls back to built-in copies), but an installation that lost them is broken.
    const QStringList pictures{QStringLiteral("redBut.png"), QStringLiteral("greenBut.png")};
    options.imagesDirectory = krv610h38configurator::findDataDirectory(QCoreApplication::applicationDirPath(),
                                                                       QStringLiteral("images"), pictures);
    if (options.imagesDirectory.isEmpty()) {
        const QStringList looked =
            krv610h38configurator::dataFileCandidates(QCoreApplication::applicationDirPath(), QStringLiteral("images"));
        std::fprintf(stderr, "Indicator pictures %s not found in any of:\n  %s\nShowing the built-in copies.\n",
                     qPrintable(pictures.join(QStringLiteral(", "))), qPrintable(looked.join(QStringLiteral("\n  "))));
        options.imagesDirectory = QStringLiteral("images");
    }

    // Kept here as well: the trace outlives the window, to be closed below.
    std::shared_ptr<LinkTrace> trace;
    if (!commandLine.traceFile.isEmpty()) {
        trace = std::make_shared<LinkTrace>(LinkTraceOrigin{"KRV610H38 Configurator " KRV_VERSION, commandLine.simulate});
        if (const std::optional<std::string> problem = trace->writeToFile(krv610h38configurator::systemPath(commandLine.traceFile))) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return EXIT_USAGE;
        }
        options.trace = trace;
    }

    ConfigurationGui window(std::move(options));
    // A full disk or a reader that stopped is told in the window, and on
    // standard error at the end, since the window may be gone by then.
    if (trace) trace->setFileProblemListener(window.outputProblemListener());
    window.show();

    int tourProblems = 0;
    if (!commandLine.screenshotsDirectory.isEmpty()) {
        const QString directory = commandLine.screenshotsDirectory;
        // Once the event loop runs, so that the window has been laid out and shown.
        QTimer::singleShot(0, &window, [&window, &tourProblems, directory] {
            krv610h38configurator::runScreenshotTour(window, directory, [&window, &tourProblems](int problems) {
                tourProblems = problems;
                window.close();
            });
        });
    }

    int exitCode = QApplication::exec();
    if (exitCode == 0 && tourProblems > 0) exitCode = 1;
    if (trace) {
        if (const std::optional<std::string> problem = trace->closeFile(TRACE_CLOSE_STALL))
            std::fprintf(stderr, "%s\n", problem->c_str());
    }
    return exitCode;
}
