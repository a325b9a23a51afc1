// Problems with the files the window writes (its log, the trace) are told on
// the Log page, once, and by a label in the status strip, while the window
// goes on working; without a folder of the user's own no log is written at
// all, least of all into the working directory.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "link/LinkTrace.h"
#include "platform/RotatingLogFile.h"
#include "support/GuiTestSupport.h"
#include "tests/SmallDisk.h"

using namespace krvtest;

namespace {

// Sets or clears environment variables, and the working directory, for one scope.
class ScopedEnvironment {
public:
    // Puts back what was there before the scope: a variable that was unset is unset again, not
    // left as an empty string. The tests declare this object after their temporary folder and
    // before the board, so the window is gone first, and the working directory is left before the
    // folder is removed.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
        if (!savedDirectory.isEmpty()) QDir::setCurrent(savedDirectory);
    }
    // An empty optional clears the variable; an empty QByteArray would set it to nothing, which is
    // a different state. Only the first call for a name saves the old value, so setting it twice
    // still restores the one from outside the scope.
    void set(const char* name, const std::optional<QByteArray>& value) {
        if (saved.count(name) == 0)
            saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    void workIn(const QString& directory) {
        // Empty stands for "not moved yet", so a second call keeps the first directory as the one
        // to return to.
        if (savedDirectory.isEmpty()) savedDirectory = QDir::currentPath();
        QDir::setCurrent(directory);
    }

private:
    // A name mapped to nullopt was not set at all before the scope; a name that is absent has not
    // been touched.
    std::map<QByteArray, std::optional<QByteArray>> saved;
    QString savedDirectory;
};

// Counts whole page lines, so a report that was logged twice gives two entries. The match is a
// case-sensitive substring, which lets callers ignore whatever the page puts in front of the
// message.
QStringList pageLinesContaining(const ConfigurationGui& w, const QString& text) {
    return w.logTextBox->toPlainText().split(QLatin1Char('\n')).filter(text);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, which makes a
// search for the expected text fail.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ceiling for waits on reports and lines that pass through another thread.
constexpr int PATIENCE_MS = 30000;

}  // namespace

// There is no init() making a board here: each test builds its own, because the environment or the
// trace must be in place before the window exists.
class OutputProblemTest : public QObject {
    Q_OBJECT

private slots:
    void withoutAFolderOfItsOwnTheLogIsNotWrittenAndTheWindowSaysSoOnce();
    void aLogFileThatCannotBeWrittenIsToldOnceAndTheWindowGoesOn();
    void aProblemReportedFromAnyThreadReachesThePageTheFileAndTheStatusStrip();
    void aTraceOnAFullDiskIsToldInTheWindow();
};

// With both variables gone there is nothing to derive a folder from. The working directory is a
// fresh, empty one, so a single stray file in it is proof of a fallback.
void OutputProblemTest::withoutAFolderOfItsOwnTheLogIsNotWrittenAndTheWindowSaysSoOnce() {
    QTemporaryDir working;
    ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    environment.workIn(working.path());
    {
        // The inner block ends the window's life before the directory is listed, so anything
        // written while closing is caught too.
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        // Five chances to repeat the notice: the page must end with five of these lines and still
        // one notice.
        for (int i = 0; i < 5; ++i) w.logMessageToWindow(QStringLiteral("line {0} for no file"), {QString::number(i)});
        board.settle();

        QCOMPARE(pageLinesContaining(w, QStringLiteral("for no file")).size(), 5);
        const QStringList notices = pageLinesContaining(w, QStringLiteral("No log file is kept"));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QString::fromUtf8(RotatingLogFile::NO_DIRECTORY.data())),
                 qPrintable(notices.first()));
        QVERIFY(!w.outputProblemLabel->isHidden());
        QVERIFY(w.logTextBox->toolTip().contains(QStringLiteral("No log file is kept")));
        QCOMPARE(w.connectionLabel->text(), QStringLiteral("Connected"));
    }
    // Hidden is asked for so that a dot file counts as well; the two standing entries of a
    // directory are left out.
    QVERIFY2(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
             "nothing was written into the working directory");
}

void OutputProblemTest::aLogFileThatCannotBeWrittenIsToldOnceAndTheWindowGoesOn() {
    // A file where the folder should be: refused even to root.
    QTemporaryDir scratch;
    const QString blocker = scratch.filePath(QStringLiteral("state"));
    std::ofstream(blocker.toStdString()) << "a file, not a folder";
    ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", blocker.toLocal8Bit());

    SimulatedBoard board;
    ConfigurationGui& w = *board.window;
    QVERIFY(w.outputProblemLabel != nullptr);
    for (int i = 0; i < 3; ++i) w.logMessageToWindow(QStringLiteral("line {0} for a broken file"), {QString::number(i)});
    const QString told = QStringLiteral("Log file: cannot open ");
    // The file is opened and written away from the GUI thread, so the report arrives some time
    // after the lines that caused it.
    QVERIFY(waitUntil([&] { return !pageLinesContaining(w, told).isEmpty(); }, PATIENCE_MS));

    // More lines, more losses: still one report.
    for (int i = 3; i < 10; ++i) w.logMessageToWindow(QStringLiteral("line {0} for a broken file"), {QString::number(i)});
    // Every page line but the report itself went to the file and was lost,
    // and so did the file's own two: the run's start and the bridge connected to.
    QVERIFY2(waitUntil(
                 [&] {
                     // Idle is asked first, so the count is compared once the queue is empty. With
                     // 14 lines on the page, for example, 13 went to the file besides the report,
                     // and the file's own two make 15 lost.
                     return w.logWriter->idle() &&
                            w.logWriter->lostLines() == static_cast<uint64_t>(w.logTextBox->blockCount() - 1 + 2);
                 },
                 PATIENCE_MS),
             qPrintable(QStringLiteral("%1 lines lost of %2 on the page")
                            .arg(w.logWriter->lostLines())
                            .arg(w.logTextBox->blockCount())));
    // Counted again now that the later losses are in, to show that they added no second report.
    const QStringList problems = pageLinesContaining(w, told);
    QCOMPARE(problems.size(), 1);

    QVERIFY(!w.outputProblemLabel->isHidden());
    QVERIFY(w.outputProblemLabel->text().size() < 40);
    // Cuts off what the page puts before the message, since the tooltip holds the bare message.
    // The label's own text stays under 40 characters and leaves the detail to the tooltip.
    const QString problem = problems.first().mid(problems.first().indexOf(told));
    QCOMPARE(w.outputProblemLabel->toolTip(), problem);
    QVERIFY(!w.connectionLabel->isHidden());

    // The window works on.
    QVERIFY(board.loadChip(ConfigurationGui::UNIT_1_ADDR, {{0x01, 0x0F}}));
    w.logMessageToWindow(QStringLiteral("still logging"));
    QCOMPARE(pageLinesContaining(w, QStringLiteral("still logging")).size(), 1);
}

void OutputProblemTest::aProblemReportedFromAnyThreadReachesThePageTheFileAndTheStatusStrip() {
    QTemporaryDir state;
    ScopedEnvironment environment;
    environment.set("XDG_STATE_HOME", state.path().toLocal8Bit());

    auto board = std::make_unique<SimulatedBoard>();
    ConfigurationGui& w = *board->window;
    // The starting point: with a writable folder the label is hidden, so its later appearance is
    // due to the report.
    QVERIFY(w.outputProblemLabel->isHidden());

    // Braces in a file name are not placeholders.
    const QString problem = QStringLiteral("Trace file /tmp/{0}.txt: No space left on device (3 lines not written)");
    // Qt widgets may be touched only from the GUI thread, so the report is handed over. The join
    // shows that the call returned, not that the page has the line; hence the wait that follows.
    std::thread([&] { w.reportOutputProblem(problem); }).join();
    QVERIFY(waitUntil([&] { return !pageLinesContaining(w, problem).isEmpty(); }, PATIENCE_MS));
    QCOMPARE(pageLinesContaining(w, problem).size(), 1);
    QVERIFY(!w.outputProblemLabel->isHidden());
    QCOMPARE(w.outputProblemLabel->toolTip(), problem);
    QVERIFY(waitUntil([&] { return w.logWriter->idle(); }, PATIENCE_MS));
    // Unlike a failure of the log file itself, a problem with another file is also written to the
    // log.
    QVERIFY(contentsOf(w.logFile->path()).find(problem.toStdString()) != std::string::npos);

    // The trace may outlive the window: its listener then tells nobody.
    const LineWriter::ProblemListener listener = w.outputProblemListener();
    // From here on the reference to the window is dangling; the listener was taken out beforehand
    // as a value of its own.
    board.reset();
    std::thread([&] { listener("Trace file /tmp/late.txt: told after the window"); }).join();
    // Runs whatever the other thread queued. A call still aimed at the destroyed window would show
    // itself here.
    QCoreApplication::processEvents();   // the hand-over, delivered to nobody
}

void OutputProblemTest::aTraceOnAFullDiskIsToldInTheWindow() {
    SmallDisk disk;
    if (!disk.available()) QSKIP("a small disk of its own needs root to mount");
    const std::string tracePath = (disk.path() / "trace.txt").string();
    auto trace = std::make_shared<LinkTrace>();
    // A result that tests false means the file was opened. This comes before the disk is filled,
    // so that opening succeeds and the later writes are what fail.
    QVERIFY(!trace->writeToFile(tracePath));
    QVERIFY(disk.fill());

    BoardOptions options;
    options.trace = trace;
    // As the program's entry does for --trace.
    options.beforeShow = [&](ConfigurationGui& w) { trace->setFileProblemListener(w.outputProblemListener()); };
    std::optional<std::string> atClose;
    {
        // The test sends nothing itself: the link traffic of the window's start is enough to run
        // into the full disk.
        SimulatedBoard board(options);
        ConfigurationGui& w = *board.window;
        const QString told = QStringLiteral("Trace file ") + QString::fromStdString(tracePath) +
                             QStringLiteral(": No space left on device");
        QVERIFY(waitUntil([&] { return !pageLinesContaining(w, told).isEmpty(); }, PATIENCE_MS));
        QVERIFY(!w.outputProblemLabel->isHidden());
        QVERIFY(w.outputProblemLabel->toolTip().startsWith(told));
        QCOMPARE(w.connectionLabel->text(), QStringLiteral("Connected"));
        board.close();
    }
    // Called after the window is gone, when its page can no longer tell anyone: the failure must
    // come back as the result as well.
    atClose = trace->closeFile(std::chrono::seconds(30));
    QVERIFY(atClose.has_value());
    QVERIFY2(atClose->find("No space left on device") != std::string::npos, atClose->c_str());
}

QTEST_MAIN(OutputProblemTest)
#include "OutputProblemTest.moc"
