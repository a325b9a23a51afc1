// "Save Chart Image..." on a screen of two device pixels to each logical
// pixel: the picture is still the whole chart, at twice the widget's size.
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "support/ChartPicture.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

class ChartPictureAtScaleTwoTest : public QObject {
    Q_OBJECT

private slots:
    void pictureHoldsTheWholeChart() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        QCOMPARE(w.senseChart->devicePixelRatio(), 2.0);
        plotRamp(w, 20);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("chart.png"));
        board.dialogs->nextSaveName = path;
        w.saveChartImageMenuItem->trigger();
        QVERIFY(board.dialogs->messages.empty());
        checkWholeChart(w, QImage(path));
    }
};

int main(int argc, char** argv) {
    // Before the application exists: the scale is read once, as it starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    ChartPictureAtScaleTwoTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ChartPictureAtScaleTwoTest.moc"
