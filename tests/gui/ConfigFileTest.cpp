// File > "Save Configuration" and "Load Configuration" on the simulated board,
// driven through scripted dialogs: the exact file, the commands a load sends
// and their order, the refusals, and the messages and log lines of each way out.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <array>
#include <csignal>
#include <vector>

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;
using Icon = DialogProvider::Icon;

namespace {

// The order in which a load writes one chip's registers; the switch state follows.
constexpr std::array<uint8_t, 17> WRITE_ORDER{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x1E, 0x1F, 0x20,
                                              0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E};

std::array<uint8_t, 18> registersOf(const VardenRegisters& image) {
    std::array<uint8_t, 18> values{};
    for (size_t i = 0; i < REGISTER_MAP.size(); ++i) values[i] = image.*REGISTER_MAP[i].field;
    return values;
}

// Every register of a chip set from a seed, channels off.
VardenRegisters distinctRegisters(uint8_t seed) {
    VardenRegisters image;
    for (size_t i = 0; i < REGISTER_MAP.size(); ++i) image.*REGISTER_MAP[i].field = static_cast<uint8_t>(seed + 7 * i);
    image.enable = 0;
    return image;
}

void setRegisters(VardenConfiguration& image, const VardenRegisters& values) {
    image.modify([&](VardenRegisters& fields) {
        for (const RegisterInfo& info : REGISTER_MAP) fields.*info.field = values.*info.field;
    });
}

// The commands that change a chip: register writes, switch and LED states, sensing.
std::vector<std::vector<uint8_t>> changingCommands(const SimulatedBoard& board) {
    std::vector<std::vector<uint8_t>> sent;
    for (const ReceivedCommand& command : board.commands()) {
        switch (command.opCode) {
        case HSS_CMD_SET_ENABLE:
        case HSS_CMD_SET_LED:
        case HSS_CMD_SET_SENSE:
        case HSS_CMD_WRITE_REGISTER:
            sent.push_back(commandBytes(command));
            break;
        default:
            break;
        }
    }
    return sent;
}

std::vector<std::vector<uint8_t>> expectedImageWrite(uint8_t chip, const VardenRegisters& image) {
    const std::vector<uint8_t> header{0x3F, 0xEF, 0xBE, 0xFE, 0xCA};
    std::vector<std::vector<uint8_t>> commands;
    for (uint8_t address : WRITE_ORDER) {
        std::vector<uint8_t> bytes = header;
        bytes.insert(bytes.end(), {HSS_CMD_WRITE_REGISTER, chip, address, image.*findRegister(address)->field});
        commands.push_back(bytes);
    }
    std::vector<uint8_t> enable = header;
    enable.insert(enable.end(), {HSS_CMD_SET_ENABLE, chip, image.enable});
    commands.push_back(enable);
    return commands;
}

QString nativePath(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

bool writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fileText(const VardenRegisters& first, const VardenRegisters& second) {
    return QByteArray::fromStdString(writeConfigurationText(first, second));
}

// Replaces one line (1-based) of a CR LF file.
QByteArray withLine(const QByteArray& text, int lineNumber, const QByteArray& line) {
    QList<QByteArray> lines = text.split('\n');
    lines[lineNumber - 1] = line + '\r';
    return lines.join('\n');
}

int countLinesContaining(const QStringList& lines, const QString& text) {
    int count = 0;
    for (const QString& line : lines) count += line.contains(text) ? 1 : 0;
    return count;
}

}  // namespace

class ConfigFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir directory;

    QString pathOf(const QString& name) const { return directory.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(directory.isValid()); }

    void saveWritesBothImagesLineByLine() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, VardenRegisters{});
        setRegisters(*w.vardenConfig2, VardenRegisters{});
        const QString path = pathOf(QStringLiteral("zero.txt"));

        w.saveMenuItem_Click();   // the dialog is cancelled
        QCOMPARE(board.dialogs->fileDialogsShown, 1);
        QVERIFY(board.dialogs->messages.empty());
        QVERIFY(!QFile::exists(path));

        board.dialogs->nextSaveName = path;
        w.saveMenuItem->trigger();

        QCOMPARE(board.dialogs->fileDialogFilters.back(), QStringLiteral("txt files (*.txt)"));
        const QByteArray contents = readFile(path);
        QVERIFY(!contents.startsWith("\xEF\xBB\xBF"));
        QVERIFY(contents.endsWith("\r\n"));
        QCOMPARE(contents.count("\r\n"), 77);
        QCOMPARE(contents.count('\n'), 77);
        QCOMPARE(contents.count('\r'), 77);
        const QList<QByteArray> lines = contents.split('\n');
        const std::vector<std::pair<int, QByteArray>> expected{
            {1, "KRV610H38CONFIGURATOR"},
            {2, "/* Device Address #1 (0x02) */"},
            {3, "2"},
            {4, "/* KRV610H38_SW_STATE */"},
            {5, "29,0"},
            {39, "46,0"},
            {40, "/* Device Address #2 (0x05) */"},
            {41, "5"},
            {76, "/* KRV610H38_ADC_CONFIG1 */"},
            {77, "46,0"},
        };
        for (const auto& [number, line] : expected)
            QVERIFY2(lines[number - 1] == line + '\r', qPrintable(QStringLiteral("line %1").arg(number)));

        QCOMPARE(board.logLines().back(), QStringLiteral("[ADDR 2] Saved configuration to ") + nativePath(path));
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QCOMPARE(box.text, QStringLiteral("Configuration saved tp ") + nativePath(path));
        QCOMPARE(box.caption, QStringLiteral("Configuration Saved"));
        QCOMPARE(box.icon, Icon::Information);
    }

    void saveThenLoadWritesBothChipsInOrder() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const VardenRegisters first = distinctRegisters(0x11);
        const VardenRegisters second = distinctRegisters(0x80);
        setRegisters(*w.vardenConfig1, first);
        setRegisters(*w.vardenConfig2, second);
        const QString path = pathOf(QStringLiteral("roundtrip.txt"));
        board.dialogs->nextSaveName = path;
        w.saveMenuItem_Click();
        QVERIFY(QFile::exists(path));

        // Whatever the images hold now, the load brings back the saved values.
        setRegisters(*w.vardenConfig1, distinctRegisters(0x40));
        setRegisters(*w.vardenConfig2, VardenRegisters{});
        board.settle();
        board.clearCommands();
        board.dialogs->messages.clear();
        board.dialogs->nextOpenName = path;
        w.loadConfigMenuItem->trigger();
        board.settle();

        std::vector<std::vector<uint8_t>> expected = expectedImageWrite(0x02, first);
        const std::vector<std::vector<uint8_t>> secondChip = expectedImageWrite(0x05, second);
        expected.insert(expected.end(), secondChip.begin(), secondChip.end());
        // Exactly these 36: the refresh after the load sends nothing.
        QCOMPARE(changingCommands(board), expected);

        QCOMPARE(registersOf(w.vardenConfig1->snapshot()), registersOf(first));
        QCOMPARE(registersOf(w.vardenConfig2->snapshot()), registersOf(second));
        QCOMPARE(registersOf(board.simulator->chipRegisters(0x05)), registersOf(second));
        QCOMPARE(board.dialogs->fileDialogFilters.back(), QStringLiteral("txt files (*.txt)"));
        QCOMPARE(board.logLines().back(),
                 QStringLiteral("[ADDR 2] Loaded %1 file configuration into device").arg(nativePath(path)));
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QCOMPARE(box.text, QStringLiteral("Configuration loaded from ") + nativePath(path));
        QCOMPARE(box.caption, QStringLiteral("Configuration Loaded"));
        QCOMPARE(box.icon, Icon::Information);
    }

    // The Python tests load this file as one the window wrote; it must stay
    // byte for byte what the window saves for these registers.
    void savedFileIsTheScriptsFixture() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, distinctRegisters(0x11));
        setRegisters(*w.vardenConfig2, distinctRegisters(0x80));
        const QString path = pathOf(QStringLiteral("fixture.txt"));
        board.dialogs->nextSaveName = path;
        w.saveMenuItem_Click();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QFile fixture(QStringLiteral(KRV_SOURCE_DIR "/tests/python/data/window-saved.txt"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), fixture.readAll());
    }

    void switchStateInTheFileComesOnLast() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, VardenRegisters{});
        setRegisters(*w.vardenConfig2, VardenRegisters{});
        // Line 43 is the switch state's value line of the chip at 0x05.
        const QString path = pathOf(QStringLiteral("channels.txt"));
        QVERIFY(writeFile(path, withLine(fileText({}, {}), 43, "29,3")));
        board.clearCommands();
        board.dialogs->nextOpenName = path;
        w.loadConfigMenuItem_Click();
        board.settle();

        const std::vector<std::vector<uint8_t>> sent = changingCommands(board);
        QCOMPARE(sent.size(), size_t{36});
        QCOMPARE(sent.back(), (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, HSS_CMD_SET_ENABLE, 0x05, 0x03}));
        QCOMPARE(sent[17], (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, HSS_CMD_SET_ENABLE, 0x02, 0x00}));
        for (size_t i = 18; i < 35; ++i) QCOMPARE(sent[i][5], uint8_t{HSS_CMD_WRITE_REGISTER});
        QCOMPARE(w.vardenConfig2->getEnable(), uint8_t{0x03});
        QCOMPARE(board.simulator->chipRegisters(0x05).enable, uint8_t{0x03});
    }

    // A configuration answer that lands while the open dialog is up is the
    // image's truth for every register the file leaves out.
    void registerLeftOutOfTheFileKeepsTheNewestValue() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, VardenRegisters{});
        setRegisters(*w.vardenConfig2, VardenRegisters{});
        QByteArray text = fileText({}, {});
        const int config1Line = static_cast<int>(text.left(text.indexOf("\r\n33,0\r\n")).count('\n')) + 2;
        text = withLine(text, config1Line, "/* KRV610H38_DEV_CONFIG1 left out */");
        const QString path = pathOf(QStringLiteral("partial.txt"));
        QVERIFY(writeFile(path, text));
        board.clearCommands();
        board.dialogs->nextOpenName = path;
        board.dialogs->whileOpenDialogShown = [&] { w.vardenConfig1->setConfig1(0x5A); };
        w.loadConfigMenuItem_Click();
        board.settle();

        QCOMPARE(w.vardenConfig1->getConfig1(), uint8_t{0x5A});
        const std::vector<std::vector<uint8_t>> sent = changingCommands(board);
        QCOMPARE(sent.size(), size_t{36});
        QCOMPARE(sent[0], (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, HSS_CMD_WRITE_REGISTER, 0x02, 0x21, 0x5A}));
    }

    void loadRefusedWhileAChannelIsOn_data() {
        QTest::addColumn<uint8_t>("firstEnable");
        QTest::addColumn<uint8_t>("secondEnable");
        QTest::addColumn<bool>("refused");
        QTest::newRow("channel 1 of the selected chip") << uint8_t{0x01} << uint8_t{0x00} << true;
        QTest::newRow("channel 4 of the other chip") << uint8_t{0x00} << uint8_t{0x08} << true;
        QTest::newRow("only bits 4-7 set") << uint8_t{0xF0} << uint8_t{0xF0} << false;
    }

    void loadRefusedWhileAChannelIsOn() {
        QFETCH(uint8_t, firstEnable);
        QFETCH(uint8_t, secondEnable);
        QFETCH(bool, refused);

        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        QCOMPARE(w.curSelectedDevice.load(), uint8_t{0x02});
        w.vardenConfig1->setEnable(firstEnable);
        w.vardenConfig2->setEnable(secondEnable);
        board.clearCommands();

        w.loadConfigMenuItem_Click();   // no file is offered: a dialog shown is cancelled

        QCOMPARE(board.dialogs->fileDialogsShown, refused ? 0 : 1);
        QVERIFY(changingCommands(board).empty());
        if (!refused) {
            QVERIFY(board.dialogs->messages.empty());
            return;
        }
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QCOMPARE(box.text, QStringLiteral("Cannot load configuration while channels are enabled. Disable all channels "
                                          "(on both devices) and try again."));
        QCOMPARE(box.caption, QStringLiteral("Channels Enabled!"));
        QCOMPARE(box.icon, Icon::Warning);
    }

    void badFilesChangeNothing_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");

        const QByteArray good = fileText(distinctRegisters(3), distinctRegisters(9));
        const QString parseError = QStringLiteral("Parse Error!");
        const QString parseCaption = QStringLiteral("Error parsing the opened file.");
        const QString wrongFormat = QStringLiteral("File is in wrong format.");
        const QString openCaption = QStringLiteral("Error Opening File!");

        QTest::newRow("ends before the 5 line") << QByteArray("KRV610H38CONFIGURATOR\r\nheader\r\n2\r\n33,1\r\n")
                                                << parseError << parseCaption;
        QTest::newRow("ends after line 3") << QByteArray("KRV610H38CONFIGURATOR\r\nheader\r\n2\r\n") << parseError
                                           << parseCaption;
        QTest::newRow("value is not a number") << withLine(good, 17, "35,abc") << parseError << parseCaption;
        QTest::newRow("value beyond 32 bits") << withLine(good, 61, "38,4294967296") << parseError << parseCaption;
        QTest::newRow("line 3 is 02") << withLine(good, 3, "02") << parseError << parseCaption;
        QTest::newRow("magic word in lower case") << withLine(good, 1, "krv610h38configurator") << wrongFormat
                                                  << openCaption;
        QTest::newRow("empty file") << QByteArray() << wrongFormat << openCaption;
    }

    void badFilesChangeNothing() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, text);
        QFETCH(QString, caption);

        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, distinctRegisters(0x20));
        setRegisters(*w.vardenConfig2, distinctRegisters(0x30));
        const auto firstBefore = registersOf(w.vardenConfig1->snapshot());
        const auto secondBefore = registersOf(w.vardenConfig2->snapshot());
        const QString path = pathOf(QStringLiteral("bad.txt"));
        QVERIFY(writeFile(path, contents));
        const int logLinesBefore = static_cast<int>(board.logLines().size());
        board.clearCommands();

        board.dialogs->nextOpenName = path;
        w.loadConfigMenuItem_Click();
        board.settle();

        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QCOMPARE(box.text, text);
        QCOMPARE(box.caption, caption);
        QCOMPARE(box.icon, Icon::Error);
        QCOMPARE(registersOf(w.vardenConfig1->snapshot()), firstBefore);
        QCOMPARE(registersOf(w.vardenConfig2->snapshot()), secondBefore);
        QVERIFY(changingCommands(board).empty());
        QCOMPARE(static_cast<int>(board.logLines().size()), logLinesBefore);
    }

    void unreadableFileIsReported() {
        SimulatedBoard board;
        const QString path = pathOf(QStringLiteral("never-written.txt"));
        board.dialogs->nextOpenName = path;
        board.window->loadConfigMenuItem_Click();

        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QVERIFY2(box.text.startsWith(QStringLiteral("Could not open ") + nativePath(path) + QStringLiteral(": ")),
                 qPrintable(box.text));
        QVERIFY(box.text.size() > (QStringLiteral("Could not open ") + nativePath(path) + QStringLiteral(": ")).size());
        QCOMPARE(box.caption, QStringLiteral("Error Opening File!"));
        QCOMPARE(box.icon, Icon::Error);
        QVERIFY(changingCommands(board).empty());
    }

    void failedSaveReportsAndKeepsTheOldFile() {
#ifdef _WIN32
        QSKIP("The write is made to fail by a file size limit, which Windows does not have.");
#else
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QString expectSaved = QStringLiteral("Saved configuration to");

        // A directory that does not exist.
        const QString missing = pathOf(QStringLiteral("no-such-directory/conf.txt"));
        board.dialogs->nextSaveName = missing;
        w.saveMenuItem_Click();
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        QVERIFY2(board.dialogs->messages.back().text.startsWith(QStringLiteral("Could not save the configuration to ") +
                                                               nativePath(missing) + QStringLiteral(": ")),
                 qPrintable(board.dialogs->messages.back().text));
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Error Saving File"));
        QCOMPARE(board.dialogs->messages.back().icon, Icon::Error);
        QCOMPARE(countLinesContaining(board.logLines(), expectSaved), 0);

        // A good file, then a save over it that cannot be written out: a file
        // size limit makes the write fail for any user, root included.
        QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("save-failure")));
        const QString good = pathOf(QStringLiteral("save-failure/good.txt"));
        setRegisters(*w.vardenConfig1, distinctRegisters(0x21));
        board.dialogs->nextSaveName = good;
        w.saveMenuItem_Click();
        const QByteArray goodContents = readFile(good);
        QCOMPARE(goodContents.count("\r\n"), 77);
        QCOMPARE(countLinesContaining(board.logLines(), expectSaved), 1);

        setRegisters(*w.vardenConfig1, distinctRegisters(0x61));
        board.dialogs->messages.clear();
        board.dialogs->nextSaveName = good;
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        limit.rlim_cur = 64;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        w.saveMenuItem_Click();
        const int restored = setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(restored, 0);

        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Error Saving File"));
        QCOMPARE(board.dialogs->messages.back().icon, Icon::Error);
        QCOMPARE(readFile(good), goodContents);
        QCOMPARE(countLinesContaining(board.logLines(), expectSaved), 1);
        // Nothing is left beside the target.
        QCOMPARE(QDir(QFileInfo(good).path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("good.txt")}));
#endif
    }

    void loadWithoutBridgeSaysTheWritesWereRefused() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        setRegisters(*w.vardenConfig1, VardenRegisters{});
        setRegisters(*w.vardenConfig2, VardenRegisters{});
        const VardenRegisters first = distinctRegisters(0x05);
        const QString path = pathOf(QStringLiteral("unplugged.txt"));
        QVERIFY(writeFile(path, fileText(first, {})));

        board.simulator->unplug();
        QVERIFY(waitUntil([&] { return w.connectionLabel->text() == QStringLiteral("Disconnected"); }));
        board.settle();
        board.clearCommands();

        // The menu is disabled now; the action itself is what is under test.
        board.dialogs->nextOpenName = path;
        w.loadConfigMenuItem_Click();

        QVERIFY(board.commands().empty());
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& box = board.dialogs->messages.back();
        QVERIFY2(!box.text.contains(QStringLiteral("Configuration loaded from")), qPrintable(box.text));
        QVERIFY2(box.text.contains(nativePath(path)) && box.text.contains(QStringLiteral("refused")),
                 qPrintable(box.text));
        QCOMPARE(box.caption, QStringLiteral("Configuration Not Written"));
        QCOMPARE(box.icon, Icon::Error);
        QVERIFY(board.logLines().back().contains(QStringLiteral("refused")));
        QCOMPARE(countLinesContaining(board.logLines(), QStringLiteral("file configuration into device")), 0);
        // The images hold the file; the next configuration read shows the chips.
        QCOMPARE(registersOf(w.vardenConfig1->snapshot()), registersOf(first));
    }
};

QTEST_MAIN(ConfigFileTest)
#include "ConfigFileTest.moc"
