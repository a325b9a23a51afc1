// The window and its tool windows on the screen: the design's minimum where
// the screen has room, the pages scrolling inside a window no larger than a
// small screen, tool windows beside the main window, and the platform's keys
// for the File and Help commands.
#include <QAction>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "support/GuiTestSupport.h"
#include "ui/PictureBox.h"
#include "ui/RegisterMapWindow.h"
#include "ui/TrafficWindow.h"
#include "ui/WindowPlacing.h"

using krv610h38configurator::ConfigurationGui;
using krvtest::SimulatedBoard;
using krvtest::waitUntil;

class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void designMinimumWhereTheScreenHasRoom() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        w.fitToScreen(QRect(0, 0, 1600, 1000));
        QCOMPARE(w.minimumSize(), QSize(ConfigurationGui::DESIGN_MIN_WIDTH, ConfigurationGui::DESIGN_MIN_HEIGHT));
        QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("centralWidget"));
    }

    // 1600×1000 at scale factor 2: about 800×470 for the window.
    void aSmallScreenGetsAWindowThatFitsWithThePagesScrolling() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QRect screen(0, 0, 800, 470);
        w.fitToScreen(screen);
        QVERIFY(w.minimumSize().width() <= screen.width());
        QVERIFY(w.minimumSize().height() <= screen.height());
        QVERIFY(w.minimumSizeHint().width() <= screen.width());
        QVERIFY(w.minimumSizeHint().height() <= screen.height());
        QVERIFY(screen.contains(w.frameGeometry()));

        // The pages are all still there, in a scroll area; the status strip at the window's foot.
        auto* scroll = qobject_cast<QScrollArea*>(w.centralWidget());
        QVERIFY(scroll != nullptr);
        QVERIFY(scroll->widget()->isAncestorOf(w.mainTabControl));
        QVERIFY(waitUntil([&] { return w.statusStrip1->geometry().bottom() < w.height(); }));
        QVERIFY(w.statusStrip1->isVisible());
        // The faults column on the right of the Command Center is reached by scrolling.
        w.mainTabControl->setCurrentIndex(0);
        QVERIFY(waitUntil([&] { return scroll->widget()->width() >= w.faultBox4->mapTo(scroll->widget(), QPoint(0, 0)).x(); }));
        scroll->ensureWidgetVisible(w.faultBox4);
        QVERIFY(waitUntil([&] {
            const QRect inViewport(w.faultBox4->mapTo(scroll->viewport(), QPoint(0, 0)), w.faultBox4->size());
            return scroll->viewport()->rect().intersects(inViewport);
        }));
        // A second fitting keeps the one scroll area.
        w.fitToScreen(screen);
        QCOMPARE(w.centralWidget(), scroll);
    }

    void toolWindowsOpenBesideTheWindowOnItsScreen() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QRect screen(0, 0, 1920, 1200);
        w.move(0, 0);
        w.resize(850, 620);
        w.registerMapMenuItem->trigger();
        w.bridgeTrafficMenuItem->trigger();
        for (QWidget* tool : {static_cast<QWidget*>(w.registerMapWindow.data()), static_cast<QWidget*>(w.trafficWindow.data())}) {
            krv610h38configurator::placeBesideOwner(*tool, w, screen);
            QVERIFY2(screen.contains(tool->frameGeometry()), qPrintable(tool->objectName()));
            QVERIFY2(!tool->frameGeometry().intersects(w.frameGeometry()), qPrintable(tool->objectName()));
        }
    }

    void fileAndHelpCommandsAnswerThePlatformKeys() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        board.dialogs->nextSaveName.clear();   // cancelled
        QTest::keySequence(&w, QKeySequence::Save);
        QTRY_COMPARE_WITH_TIMEOUT(board.dialogs->fileDialogsShown, 1, 10000);
        QTest::keySequence(&w, QKeySequence::Open);
        QTRY_COMPARE_WITH_TIMEOUT(board.dialogs->fileDialogsShown, 2, 10000);
        QTest::keySequence(&w, QKeySequence::HelpContents);
        QTRY_COMPARE_WITH_TIMEOUT(board.dialogs->openedUrls.size(), size_t{1}, 10000);
    }
};

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
