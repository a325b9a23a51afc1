// File > "Export Sense Data..." and "Save Chart Image..." on the simulated board.
#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSplineSeries>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "link/CommandSet.h"
#include "model/SenseData.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

class SenseExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedBoard> board;
    QTemporaryDir directory;

    ConfigurationGui& window() { return *board->window; }
    bool exportOffered() {
        return window().exportSenseDataMenuItem->isEnabled() && window().saveChartImageMenuItem->isEnabled();
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

    void csvHoldsExactlyThePointsPlottedInTheCurrentUnit() {
        QVERIFY(!exportOffered());
        clickItem(window().senseChannelBox, 0);
        clickItem(window().senseChannelBox, 2);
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

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
            QVERIFY(seconds >= previousSeconds);
            previousSeconds = seconds;
            QCOMPARE(cells[2], QString::fromStdString(formatSenseNumber(static_cast<float>(first->at(i).y()))));
            QCOMPARE(cells[3], QString::fromStdString(formatSenseNumber(static_cast<float>(third->at(i).y()))));
        }
        QCOMPARE(lines[1].split(QLatin1Char(','))[1], QStringLiteral("0.000"));
    }

    void chartImageIsTwiceTheSizeOnScreen() {
        window().updateCurrentSenseGUI([] {
            sHSSReceiveTransaction answer = commands::senseRead();
            answer.recData[0] = 1;
            answer.recData[1] = 75;
            answer.complete = true;
            return answer;
        }());
        QVERIFY(exportOffered());
        const QString path = directory.filePath(QStringLiteral("chart.png"));
        board->dialogs->nextSaveName = path;
        window().saveChartImageMenuItem->trigger();
        QVERIFY(board->dialogs->messages.empty());
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), window().senseChart->size() * 2);

        // Cancelled: nothing written.
        QFile::remove(path);
        window().saveChartImageMenuItem->trigger();
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(SenseExportTest)
#include "SenseExportTest.moc"
