/*
 * Drives the main window through a fixed list of steps and saves PNG pictures along the way, all
 * from single-shot timers in the event loop. runScreenshotTour builds the list and sets the first
 * tick; advance runs a step's action, then looks again every POLL_MS until its condition holds or
 * its time is up. One Tour, shared by the pending timer and the steps that save, carries the
 * position and the problem count from tick to tick. The order of the steps matters, as later ones
 * use windows and log text that earlier ones produced.
 */
#include "app/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplineSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/ConfigurationGui.h"
#include "ui/BridgeSelectDialog.h"
#include "ui/CheckedListBox.h"
#include "ui/PictureBox.h"
#include "ui/RegisterMapWindow.h"
#include "ui/TrafficTableModel.h"
#include "ui/TrafficWindow.h"

namespace krv610h38configurator {

namespace {

constexpr int POLL_MS = 50;

// One step of the tour: what to do, then what must hold (or how long to wait
// at most) before the next step.
struct Step {
    std::function<void()> action;
    // Null means there is nothing to look for, so the step lasts its whole timeoutMs.
    std::function<bool()> ready;
    int timeoutMs;
};

// The state kept between ticks. Steps that save capture the shared pointer to the Tour that holds
// them, a cycle that lasts until advance clears the list.
struct Tour {
    // Held by reference, so the window must outlive the tour.
    ConfigurationGui& window;
    QDir directory;
    std::function<void(int problems)> done;
    int problems = 0;
    std::vector<Step> steps;
    size_t next = 0;
    // Counted in ticks of POLL_MS, not measured by a clock; 0 marks a step whose action has not
    // run yet.
    int waitedMs = 0;
};

// A picture is only worth having if the window is wholly on its screen and
// no larger than the room it has: a problem is told and counted.
// The offscreen platform's screen is a fixed stand-in that the window is not
// fitted to, so there is nothing to check against.
void checkOnScreen(Tour& tour, const QWidget& widget, const QString& fileName) {
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return;
    const QScreen* screen = widget.screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = widget.frameGeometry();
    if (!available.contains(frame)) {
        std::fprintf(stderr, "%s: the window (%d,%d %dx%d) is not wholly on the screen (%d,%d %dx%d)\n",
                     qPrintable(fileName), frame.x(), frame.y(), frame.width(), frame.height(), available.x(),
                     available.y(), available.width(), available.height());
        ++tour.problems;
    }
    // The larger of hint and set minimum, side by side: a hint of 900x500 and a minimum of 800x560
    // need 900x560. Both checks can fail for one picture, which then counts as two problems.
    const QSize least = widget.minimumSizeHint().expandedTo(widget.minimumSize());
    if (least.width() > widget.width() || least.height() > widget.height()) {
        std::fprintf(stderr, "%s: the window (%dx%d) is smaller than its contents need (%dx%d)\n",
                     qPrintable(fileName), widget.width(), widget.height(), least.width(), least.height());
        ++tour.problems;
    }
}

// The tool windows are windows of their own: each is pictured alone.
void saveWidget(Tour& tour, QWidget* widget, const QString& fileName) {
    const QString path = tour.directory.filePath(fileName);
    // A null widget, such as a tool window that did not open, counts as a picture not written. The
    // screen checks run only after a successful save.
    if (widget && widget->grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
        checkOnScreen(tour, *widget, fileName);
    } else {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
        ++tour.problems;
    }
}

void save(Tour& tour, const QString& fileName) { saveWidget(tour, &tour.window, fileName); }

void advance(const std::shared_ptr<Tour>& tour) {
    if (tour->next >= tour->steps.size()) {
        // The steps hold the tour; letting them go ends it.
        const std::function<void(int)> finish = std::move(tour->done);
        // The timer's callback still holds the tour here, so problems can be read after the steps
        // are gone.
        tour->steps.clear();
        if (finish) finish(tour->problems);
        return;
    }
    Step& step = tour->steps[tour->next];
    // Each unsuccessful look adds POLL_MS, so the action runs on the first tick only. The
    // condition is tested right after it, in the same call.
    if (tour->waitedMs == 0 && step.action) step.action();
    // pause(500) passes on its eleventh look, when waitedMs has reached 500; a timeout of 0 passes
    // in the same call as the action. Running out of time is not counted as a problem: the tour
    // goes on and pictures whatever is there.
    if ((step.ready && step.ready()) || tour->waitedMs >= step.timeoutMs) {
        ++tour->next;
        tour->waitedMs = 0;
    } else {
        tour->waitedMs += POLL_MS;
    }
    // Set after the last step too, so the tour finishes one tick later. With the window as
    // context, no tick runs once it is destroyed.
    QTimer::singleShot(POLL_MS, &tour->window, [tour] { advance(tour); });
}

// Waits a fixed while: lets the page lay itself out and the board answer.
Step pause(int ms) { return {nullptr, nullptr, ms}; }

}  // namespace

void runScreenshotTour(ConfigurationGui& window, const QString& directory, std::function<void(int problems)> done) {
    auto tour = std::make_shared<Tour>(Tour{window, QDir(directory), std::move(done), 0, {}});
    // Told but not counted here; the saves that then fail are counted one by one.
    if (!QDir().mkpath(directory)) std::fprintf(stderr, "Could not create %s\n", qPrintable(directory));
    ConfigurationGui* w = &window;

    // Filled in only after the Tour exists, because the saving steps capture its pointer.
    tour->steps = {
        {[w] { w->mainTabControl->setCurrentIndex(0); },
         [w] { return w->connectionLabel->text() == QStringLiteral("Connected"); }, 10000},
        pause(500),
        {[w] {
             w->chanEnableBoxGroup->setItemChecked(0, true);
             w->chanEnableBoxGroup->setItemChecked(2, true);
             w->ledToggleBoxGroup->setItemChecked(0, true);
             w->ledToggleBoxGroup->setItemChecked(2, true);
             w->senseChannelBox->setItemChecked(0, true);
             w->senseChannelBox->setItemChecked(1, true);
             w->senseChannelBox->setItemChecked(2, true);
         },
         [w] { return w->senseSeries[0]->count() >= 24; }, 15000},
        {[tour] { save(*tour, QStringLiteral("01-command-center.png")); }, nullptr, 0},

        {[w] {
             w->mainTabControl->setCurrentIndex(1);
             emit w->porFaultBox->clicked();
         },
         nullptr, 1200},
        {[tour] { save(*tour, QStringLiteral("02-fault-view.png")); }, nullptr, 0},

        {[w] { w->mainTabControl->setCurrentIndex(2); }, nullptr, 1200},
        {[tour] { save(*tour, QStringLiteral("03-device-settings.png")); }, nullptr, 0},

        {[w] {
             w->mainTabControl->setCurrentIndex(3);
             w->commandBox->setText(QStringLiteral("READ 21"));
             w->sendCommandButton->click();
         },
         [w] { return !w->commandLogBox->toPlainText().isEmpty(); }, 3000},
        pause(300),
        {[w] {
             // The log already holds text from the first command, so the same condition would pass
             // at once; a fixed wait is used instead.
             w->commandBox->setText(QStringLiteral("READ 2E"));
             w->sendCommandButton->click();
         },
         nullptr, 600},
        {[tour] { save(*tour, QStringLiteral("04-console-writer.png")); }, nullptr, 0},

        {[w] { w->mainTabControl->setCurrentIndex(4); }, nullptr, 600},
        {[tour] { save(*tour, QStringLiteral("05-log.png")); }, nullptr, 0},

        // A value typed into the map, read back and highlighted.
        {[w] { w->registerMapMenuItem->trigger(); }, nullptr, 1200},
        {[w] {
             if (!w->registerMapWindow) return;
             QTableWidget* table = w->registerMapWindow->tableFor(0x02);
             // 0x29 - 0x1D is row 12, counted from 0, so the table needs at least 13 rows.
             table->item(0x29 - 0x1D, RegisterMapWindow::HEX_COLUMN)->setText(QStringLiteral("05"));
             table->scrollToItem(table->item(0x29 - 0x1D, RegisterMapWindow::HEX_COLUMN));
         },
         nullptr, 400},
        {[tour, w] { saveWidget(*tour, w->registerMapWindow, QStringLiteral("06-register-map.png")); }, nullptr, 0},
        {[w] {
             if (w->registerMapWindow) w->registerMapWindow->close();
             // The click handler shows the dialog with open(), which does not block, so the next
             // step can picture it and then dismiss it.
             w->selectBridgeMenuItem->trigger();
         },
         nullptr, 600},
        {[tour, w] {
             saveWidget(*tour, w->bridgeSelectDialog, QStringLiteral("07-select-bridge.png"));
             if (w->bridgeSelectDialog) w->bridgeSelectDialog->reject();
         },
         nullptr, 0},

        // The traffic of a configuration read, with the fault poller's reads around it.
        {[w] {
             // The traffic window comes first because recording runs only while it is open;
             // changing the device before that would leave the read out of the table.
             w->bridgeTrafficMenuItem->trigger();
             w->deviceSelectorCombo->setCurrentIndex(1);
         },
         [w] {
             if (!w->trafficWindow) return false;
             const TrafficTableModel& rows = *w->trafficWindow->rows();
             for (int row = 0; row < rows.rowCount(); ++row)
                 if (rows.entryAt(row).decoded.name == "HSS_CONFIG_ID") return true;
             return false;
         },
         3000},
        pause(2500),
        {[tour, w] {
             if (w->trafficWindow) w->trafficWindow->setPaused(true);
             saveWidget(*tour, w->trafficWindow, QStringLiteral("08-bridge-traffic.png"));
             if (w->trafficWindow) w->trafficWindow->close();
         },
         nullptr, 0},
    };
    // Even the first step waits for the event loop, so done is not called from inside this
    // function.
    QTimer::singleShot(0, &window, [tour] { advance(tour); });
}

}  // namespace krv610h38configurator
