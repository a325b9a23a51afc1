// File > "Export Sense Data...", "Record Sense Data..." and "Save Chart Image..."
// on the simulated board.
#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QSplineSeries>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <memory>

#include "link/CommandSet.h"
#include "model/SenseData.h"
#include "support/ChartPicture.h"
#include "support/GuiTestSupport.h"
#include "tests/SmallDisk.h"

using namespace krvtest;

namespace {

// Builds a sense answer by hand, for samples fed straight to updateCurrentSenseGUI() with no
// stream running. Byte 0 is the ready flag and bytes 1 to 4 hold one raw code per channel of the
// first chip. The rest stays as commands::senseRead() set it.
sHSSReceiveTransaction senseAnswer(std::array<uint8_t, 4> chip1) {
    sHSSReceiveTransaction answer = commands::senseRead();
    answer.recData[0] = 1;
    std::copy(chip1.begin(), chip1.end(), answer.recData.begin() + 1);
    answer.complete = true;
    return answer;
}

// A file that cannot be opened gives an empty list, so a caller may poll a path before anything is
// there. Skipping empty parts drops the piece after the final newline, so the size of the list is
// the number of non-empty lines.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The "# key: value" lines every sense file of the window begins with, by key.
std::map<QString, QString> metadataOf(const QStringList& lines) {
    std::map<QString, QString> metadata;
    for (const QString& line : lines) {
        // Stops at the first line without the prefix, so the column header and the rows are never
        // split as metadata.
        if (!line.startsWith(QStringLiteral("# "))) break;
        // Splits at the first ": " only. In "# chip: 0x02" the colon is at 6, so the key is the 4
        // characters from 2, "chip", and the value starts at 8, "0x02".
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        metadata[line.mid(2, colon - 2)] = line.mid(colon + 2);
    }
    return metadata;
}

// The order counts: the CSV test expects key i on line i of the file.
const QStringList METADATA_KEYS{QStringLiteral("program"), QStringLiteral("bridge"), QStringLiteral("chip"),
                                QStringLiteral("source"), QStringLiteral("started")};

}  // namespace

// Drives the three save actions of the window through their menu items, with file names and
// messages handled by the scripted dialogs of the board. The CSV test reads samples from the
// simulated stream; the recording tests feed their own, so they know exactly which rows to expect.
class SenseExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedBoard> board;
    // Lives as long as the test object, not one test, so files outlast the test that wrote them.
    // Each test that saves here uses its own file name.
    QTemporaryDir directory;

    ConfigurationGui& window() { return *board->window; }
    // The CSV and image items are checked together: both must be enabled once there are points.
    bool exportOffered() {
        return window().exportSenseDataMenuItem->isEnabled() && window().saveChartImageMenuItem->isEnabled();
    }

private slots:
    // Qt Test runs init() before and cleanup() after each test function, so no test sees the
    // window state or the scripted dialogs of another.
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

    void csvHoldsExactlyThePointsPlottedInTheCurrentUnit() {
        QVERIFY(!exportOffered());
        clickItem(window().senseChannelBox, 0);
        // Channels 1 and 3 leave a gap, so the column titles must come from the channel numbers
        // and not from a running count.
        clickItem(window().senseChannelBox, 2);
        // Waits for current samples first, so that the source change has something to clear.
        QVERIFY(waitUntil([&] { return window().senseSeries[0]->count() >= 3; }));

        // The source change clears the chart; the points after it are in degrees.
        window().senseSourceSelBox->setCurrentIndex(1);
        QVERIFY(!exportOffered());
        QVERIFY(waitUntil([&] { return window().senseSeries[0]->count() >= 6; }));
        QVERIFY(exportOffered());
        // Sensing goes on; the export and the comparison below run on the
        // window thread without processing events, so no sample comes between.

        const QString path = directory.filePath(QStringLiteral("sense.csv"));
        board->dialogs->nextSaveName = path;
        window().exportSenseDataMenuItem->trigger();
        QCOMPARE(board->dialogs->fileDialogFilters.back(), QStringLiteral("CSV files (*.csv)|*.csv"));
        QVERIFY(board->dialogs->messages.empty());

        QStringList lines = fileLines(path);
        // What the file says about itself, then the CSV as krvctl writes it.
        const std::map<QString, QString> metadata = metadataOf(lines);
        QCOMPARE(lines.mid(0, 5).join(QLatin1Char('|')).count(QStringLiteral("# ")), qsizetype{5});
        // Checks the lines themselves as well as the map, because the map loses their order.
        for (qsizetype i = 0; i < METADATA_KEYS.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("# ") + METADATA_KEYS[i] + QStringLiteral(": ")),
                     qPrintable(lines[i]));
        QCOMPARE(metadata.at(QStringLiteral("program")), QStringLiteral("KRV610H38 Configurator " KRV_VERSION));
        QCOMPARE(metadata.at(QStringLiteral("bridge")), QString::fromStdString(BridgeSimulator::serialNumber()));
        QCOMPARE(metadata.at(QStringLiteral("chip")), QStringLiteral("0x02"));
        QCOMPARE(metadata.at(QStringLiteral("source")), QStringLiteral("temperature"));
        // The seconds count from the first sample after the source change, the first row here.
        QCOMPARE(metadata.at(QStringLiteral("started")), lines[6].section(QLatin1Char(','), 0, 0));
        // Drops the five metadata lines: the header is now lines[0], and the row of point i is
        // lines[i + 1].
        lines = lines.mid(5);
        QCOMPARE(lines.first(), QStringLiteral("time,seconds,CH1 (\u00B0C),CH3 (\u00B0C)"));
        const QSplineSeries* first = window().senseSeries[0];
        const QSplineSeries* third = window().senseSeries[2];
        QCOMPARE(lines.size() - 1, first->count());
        double previousSeconds = 0;
        for (int i = 0; i < first->count(); ++i) {
            const QStringList cells = lines[i + 1].split(QLatin1Char(','));
            QCOMPARE(cells.size(), 4);
            QVERIFY2(cells[0].endsWith(QLatin1Char('Z')) && cells[0].contains(QLatin1Char('T')), qPrintable(cells[0]));
            const double seconds = cells[1].toDouble();
            // Equal times are allowed: the column has three decimals, so two samples within a
            // millisecond can print the same.
            QVERIFY(seconds >= previousSeconds);
            previousSeconds = seconds;
            // The series holds doubles. Narrowing to float gives back the converted reading, so
            // the text can be compared exactly rather than within a tolerance.
            QCOMPARE(cells[2], QString::fromStdString(formatSenseNumber(static_cast<float>(first->at(i).y()))));
            QCOMPARE(cells[3], QString::fromStdString(formatSenseNumber(static_cast<float>(third->at(i).y()))));
        }
        QCOMPARE(lines[1].split(QLatin1Char(','))[1], QStringLiteral("0.000"));
    }

    void chartImageHoldsTheWholeChartAtTwiceTheSizeOnScreen() {
        plotRamp(window(), 20);
        QVERIFY(exportOffered());
        const QString path = directory.filePath(QStringLiteral("chart.png"));
        board->dialogs->nextSaveName = path;
        window().saveChartImageMenuItem->trigger();
        QVERIFY(board->dialogs->messages.empty());
        checkWholeChart(window(), QImage(path));

        // Cancelled: nothing written.
        QFile::remove(path);
        // No new save name is set and the first image is gone, so a file at this path could only
        // come from this second trigger.
        window().saveChartImageMenuItem->trigger();
        QVERIFY(!QFile::exists(path));
    }

    void recordingHoldsEverySampleWhateverTheChartKeeps() {
        ConfigurationGui& w = window();
        QAction* record = w.recordSenseDataMenuItem;
        QVERIFY(record->isEnabled());
        QCOMPARE(record->text(), QStringLiteral("Record Sense Data..."));
        // Sets the chart limit to 10, well under the 50 samples recorded, so a recording taken
        // from the chart's history would lack rows.
        w.maxSamplesBox->setText(QStringLiteral("10"));
        w.updateCurrentSenseGUI(senseAnswer({1, 1, 1, 1}));   // before the recording: not in it

        const QString path = directory.filePath(QStringLiteral("recording.csv"));
        board->dialogs->nextSaveName = path;
        // One action both starts and stops the recording; its text tells which comes next.
        record->trigger();
        QCOMPARE(board->dialogs->fileDialogFilters.back(), QStringLiteral("CSV files (*.csv)|*.csv"));
        QCOMPARE(record->text(), QStringLiteral("Stop Recording"));
        // Sensing stays off: these are all the samples, five times what the chart keeps.
        constexpr int SAMPLES = 50;
        for (int i = 0; i < SAMPLES; ++i) {
            // The codes run from 10 to 59 for the first channel and up to 62 for the fourth, so
            // none wraps in a byte, and each row differs from the one before it.
            const auto raw = static_cast<uint8_t>(10 + i);
            w.updateCurrentSenseGUI(senseAnswer({raw, static_cast<uint8_t>(raw + 1), static_cast<uint8_t>(raw + 2),
                                                 static_cast<uint8_t>(raw + 3)}));
        }
        QCOMPARE(w.senseHistory.size(), size_t{10});
        // Stops the recording before the file is read, so the row count below is final.
        record->trigger();
        QCOMPARE(record->text(), QStringLiteral("Record Sense Data..."));
        QVERIFY(board->dialogs->messages.empty());

        const QStringList lines = fileLines(path);
        // Five metadata lines, one header and 50 rows make 56 lines.
        QCOMPARE(lines.size(), 5 + 1 + SAMPLES);
        const std::map<QString, QString> metadata = metadataOf(lines);
        QCOMPARE(metadata.size(), size_t{5});
        QCOMPARE(metadata.at(QStringLiteral("source")), QStringLiteral("current"));
        QCOMPARE(lines[5], QStringLiteral("time,seconds,CH1 (A),CH2 (A),CH3 (A),CH4 (A)"));
        double previousSeconds = 0;
        for (int i = 0; i < SAMPLES; ++i) {
            const QStringList cells = lines[6 + i].split(QLatin1Char(','));
            QCOMPARE(cells.size(), 6);
            // Times in this one fixed form sort as text in time order, so a string comparison is
            // enough.
            QVERIFY2(cells[0] >= metadata.at(QStringLiteral("started")), qPrintable(lines[6 + i]));
            const double seconds = cells[1].toDouble();
            QVERIFY(seconds >= previousSeconds);
            previousSeconds = seconds;
            for (int channel = 0; channel < 4; ++channel) {
                // Repeats the code fed above: row 5 of channel index 2 was sent as 10 + 5 + 2 =
                // 17. The cell sits two places further on, after time and seconds.
                const float value = convertRawADCValue(static_cast<uint8_t>(10 + i + channel), SENSE_CODE_CURRENT);
                QCOMPARE(cells[2 + channel], QString::fromStdString(formatSenseNumber(value)));
            }
        }
        // The log says where the samples went and how many.
        QVERIFY(board->logLines().filter(QStringLiteral("Sense recording to %1 started").arg(path)).size() == 1);
        QVERIFY(board->logLines().filter(QStringLiteral("stopped after %1 samples").arg(SAMPLES)).size() == 1);
    }

    void recordingOntoAFullDiskStopsAndLeavesAReadableFile() {
        SmallDisk disk;
        if (!disk.available()) QSKIP("mounting a small filesystem needs root");
        ConfigurationGui& w = window();
        // Goes through UTF-16, so the path reaches QString without depending on the narrow
        // encoding of the platform.
        const QString path = QString::fromStdU16String((disk.path() / "recording.csv").u16string());
        board->dialogs->nextSaveName = path;
        w.recordSenseDataMenuItem->trigger();
        QCOMPARE(w.recordSenseDataMenuItem->text(), QStringLiteral("Stop Recording"));
        w.updateCurrentSenseGUI(senseAnswer({75, 76, 77, 78}));
        // The first rows are on the disk before it fills.
        QVERIFY(waitUntil([&] { return fileLines(path).size() == 7; }, 30000));
        QVERIFY(disk.fill());

        // Samples keep coming until the file cannot take one; then the user is told.
        int fed = 1;
        // The condition does the feeding too: each poll without a message sends one more sample
        // and counts it. The count starts at 1 for the sample sent before the disk was full.
        QVERIFY(waitUntil(
            [&] {
                if (!board->dialogs->messages.empty()) return true;
                w.updateCurrentSenseGUI(senseAnswer({75, 76, 77, 78}));
                ++fed;
                return false;
            },
            60000));
        QCOMPARE(board->dialogs->messages.size(), size_t{1});
        const ScriptedDialogs::Message& message = board->dialogs->messages.front();
        QCOMPARE(message.caption, QStringLiteral("Record Sense Data"));
        QCOMPARE(message.icon, DialogProvider::Icon::Error);
        QVERIFY2(message.text.contains(path) && message.text.contains(QStringLiteral("No space left on device")),
                 qPrintable(message.text));
        QCOMPARE(w.recordSenseDataMenuItem->text(), QStringLiteral("Record Sense Data..."));
        QVERIFY(!board->logLines().filter(QStringLiteral("No space left on device")).isEmpty());
        // Later samples go nowhere, and nobody is told twice.
        w.updateCurrentSenseGUI(senseAnswer({75, 76, 77, 78}));
        // Leaves time for a late second message to show up before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(board->dialogs->messages.size(), size_t{1});

        // What reached the disk is a CSV that ends with a whole row.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        // A row cut off in the middle would leave the file without its final newline.
        QVERIFY(contents.endsWith('\n'));
        const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(metadataOf(lines).size(), size_t{5});
        QCOMPARE(lines[5], QStringLiteral("time,seconds,CH1 (A),CH2 (A),CH3 (A),CH4 (A)"));
        // At least one row was kept, and fewer than were fed, since the sample that met the full
        // disk is not in the file.
        QVERIFY(lines.size() > 6 && lines.size() - 6 < fed);
        // Codes 75 to 78 convert to 0.99, 1.01, 1.02 and 1.03 A, so a damaged row shows up at its
        // end.
        for (qsizetype i = 6; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QStringLiteral(",0.99,1.01,1.02,1.03")), qPrintable(lines[i]));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(SenseExportTest)
#include "SenseExportTest.moc"
