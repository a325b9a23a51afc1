/*
 * Builds the fixed parts of the main window: the menu bar, the status strip, the device selector
 * and the tab widget with its pages. buildFrame runs the two local builders first and then fills
 * the central widget. Pointers to the controls are stored in the WindowFrame for other code to
 * use, while Qt's parent objects own the controls themselves. No signals are connected here.
 * chipOfSelector reads the device selector, so it may be called only after buildFrame.
 */
#include "ui/WindowFrame.h"

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

#include "ui/ClickableLabel.h"
#include "ui/LayoutKit.h"

namespace krv610h38configurator {

using namespace layout;

namespace {

void buildMenu(WindowFrame& w, QMainWindow& window) {
    makeNamed(MEMBER(menuStrip1), &window);
    // The window takes ownership of the menu bar and would delete an earlier one, leaving pointers
    // to the old items dangling. The same holds for the status bar and the central widget, so the
    // frame is to be built once per window.
    window.setMenuBar(w.menuStrip1);

    w.fileToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("File"));
    // addMenu and addAction set no object name, so each item gets one by hand. Lookups with
    // findChild and style sheet selectors go by these names and would stop matching if one
    // changed.
    w.fileToolStripMenuItem->setObjectName(QStringLiteral("fileToolStripMenuItem"));
    w.saveMenuItem = w.fileToolStripMenuItem->addAction(QStringLiteral("Save Configuration"));
    w.saveMenuItem->setObjectName(QStringLiteral("saveMenuItem"));
    w.loadConfigMenuItem = w.fileToolStripMenuItem->addAction(QStringLiteral("Load Configuration"));
    w.loadConfigMenuItem->setObjectName(QStringLiteral("loadConfigMenuItem"));
    w.exitToolStripMenuItem1 = w.fileToolStripMenuItem->addAction(QStringLiteral("Exit"));
    w.exitToolStripMenuItem1->setObjectName(QStringLiteral("exitToolStripMenuItem1"));
    // The platform's own keys for the commands it has them for (Quit has none on Windows, where Alt+F4 closes).
    w.saveMenuItem->setShortcut(QKeySequence::Save);
    w.loadConfigMenuItem->setShortcut(QKeySequence::Open);
    w.exitToolStripMenuItem1->setShortcut(QKeySequence::Quit);

    // The sense data items follow the designed file items, between separators, above "Exit".
    w.exportSenseDataMenuItem = makeChild<QAction>(&window, QStringLiteral("Export Sense Data..."));
    w.exportSenseDataMenuItem->setObjectName(QStringLiteral("exportSenseDataMenuItem"));
    w.recordSenseDataMenuItem = makeChild<QAction>(&window, QStringLiteral("Record Sense Data..."));
    w.recordSenseDataMenuItem->setObjectName(QStringLiteral("recordSenseDataMenuItem"));
    w.saveChartImageMenuItem = makeChild<QAction>(&window, QStringLiteral("Save Chart Image..."));
    w.saveChartImageMenuItem->setObjectName(QStringLiteral("saveChartImageMenuItem"));
    // Nothing is plotted yet. A recording takes the samples still to come, so it can start at any time.
    w.exportSenseDataMenuItem->setEnabled(false);
    w.saveChartImageMenuItem->setEnabled(false);
    QMenu* file = w.fileToolStripMenuItem;
    // Each insertion lands directly before "Exit", so the calls build the menu from top to bottom:
    // Save Configuration, Load Configuration, separator, the three sense data items, separator,
    // Exit. Swapping the calls would change that order.
    file->insertSeparator(w.exitToolStripMenuItem1);
    file->insertActions(w.exitToolStripMenuItem1, {w.exportSenseDataMenuItem, w.recordSenseDataMenuItem, w.saveChartImageMenuItem});
    file->insertSeparator(w.exitToolStripMenuItem1);

    w.toolsToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("Tools"));
    w.toolsToolStripMenuItem->setObjectName(QStringLiteral("toolsToolStripMenuItem"));
    w.enterDFUModeToolStripMenuItem = w.toolsToolStripMenuItem->addAction(QStringLiteral("Enter DFU mode"));
    w.enterDFUModeToolStripMenuItem->setObjectName(QStringLiteral("enterDFUModeToolStripMenuItem"));

    w.helpToolStripMenuItem = w.menuStrip1->addMenu(QStringLiteral("Help"));
    w.helpToolStripMenuItem->setObjectName(QStringLiteral("helpToolStripMenuItem"));
    w.aboutSoftwareToolStripMenuItem = w.helpToolStripMenuItem->addAction(QStringLiteral("User's Guide"));
    w.aboutSoftwareToolStripMenuItem->setObjectName(QStringLiteral("aboutSoftwareToolStripMenuItem"));
    w.aboutSoftwareToolStripMenuItem->setShortcut(QKeySequence::HelpContents);
    // The program's version and licence follow the designed item, after a separator.
    w.helpToolStripMenuItem->addSeparator();
    w.aboutToolStripMenuItem = w.helpToolStripMenuItem->addAction(QStringLiteral("About KRV610H38 Configurator..."));
    w.aboutToolStripMenuItem->setObjectName(QStringLiteral("aboutToolStripMenuItem"));
}

// Fills the strip from two sides: addWidget places the connection and voltage labels on the left,
// addPermanentWidget the notices on the right. A temporary status message can cover the left ones
// but not the permanent ones.
void buildStatusStrip(WindowFrame& w, QMainWindow& window, bool simulatedBoard) {
    makeNamed(MEMBER(statusStrip1), &window);
    window.setStatusBar(w.statusStrip1);

    heading(MEMBER(toolStripStatusLabel1), w.statusStrip1, QStringLiteral("Connection Status:"), Emphasis::Bold);
    label(MEMBER(connectionLabel), w.statusStrip1, QStringLiteral("Disconnected"));
    // Text and colour are set separately, so code that changes the connection state has to change
    // both.
    w.connectionLabel->setStyleSheet(QStringLiteral("color: red;"));
    heading(MEMBER(inputVoltageLabel), w.statusStrip1, QStringLiteral("Input Voltage:"), Emphasis::Bold);
    makeNamed(MEMBER(inputVoltageValueLabel), w.statusStrip1, QStringLiteral("0V"));

    // A braced list needs elements of one type, hence the cast of the value label, whose own class
    // differs from the plain QLabel of the others. The order of the list is the order on the
    // strip.
    for (QLabel* item : {w.toolStripStatusLabel1, w.connectionLabel, w.inputVoltageLabel,
                         static_cast<QLabel*>(w.inputVoltageValueLabel)}) {
        item->setContentsMargins(4, 0, 4, 0);
        w.statusStrip1->addWidget(item);
    }
    // An explicit hide() lasts when the window itself is shown, so caption and value stay out of
    // sight until each is shown by its own call.
    w.inputVoltageLabel->hide();
    w.inputVoltageValueLabel->hide();

    // Beside the others, never in their place: a problem writing a file is
    // news, but the connection state stays in sight. The text is short; the
    // tooltip and the Log page say which file and why.
    label(MEMBER(outputProblemLabel), w.statusStrip1, QStringLiteral("Output problem: see Log"));
    w.outputProblemLabel->setStyleSheet(QStringLiteral("color: red;"));
    w.outputProblemLabel->setContentsMargins(4, 0, 4, 0);
    w.statusStrip1->addPermanentWidget(w.outputProblemLabel);
    w.outputProblemLabel->hide();

    // Without a simulated board this label is not created at all, unlike the labels above, which
    // exist but are hidden.
    if (simulatedBoard) {
        // Set apart from the connection state: framed and in italics, in the
        // regular text colour, at the far end of the strip.
        label(MEMBER(simulatedBoardLabel), w.statusStrip1, QStringLiteral("Simulated board"));
        // Changes a copy of the label's font, so its family and size stay as they were and only
        // the italics are added.
        QFont font = w.simulatedBoardLabel->font();
        font.setItalic(true);
        w.simulatedBoardLabel->setFont(font);
        w.simulatedBoardLabel->setFrameShape(QFrame::StyledPanel);
        w.simulatedBoardLabel->setFrameShadow(QFrame::Sunken);
        w.simulatedBoardLabel->setContentsMargins(6, 0, 6, 0);
        w.simulatedBoardLabel->setToolTip(
            QStringLiteral("The program talks to a board simulated in the program itself, not to a bridge on USB."));
        // Permanent widgets line up in the order they are added, so this one has to come after the
        // output problem label to stand at the far end.
        w.statusStrip1->addPermanentWidget(w.simulatedBoardLabel);
    }
}

}  // namespace

// Inside the parentheses the names mean the parameters, which hide the members of the same name.
// The frame becomes the sole owner of the controller and a shared owner of the dialogs.
WindowFrame::WindowFrame(std::unique_ptr<BoardController> board, std::shared_ptr<DialogProvider> dialogs)
    : board(std::move(board)), dialogs(std::move(dialogs)) {}

WindowFrame::~WindowFrame() = default;

// Depends on the order of the items in buildFrame: index 0 is Device #1. Every other index gives
// UNIT_2_ADDR, and that includes -1, which a combo box reports when nothing is selected.
uint8_t WindowFrame::chipOfSelector() const {
    return deviceSelectorCombo->currentIndex() == 0 ? UNIT_1_ADDR : UNIT_2_ADDR;
}

void WindowFrame::buildFrame(QMainWindow& window, bool simulatedBoard) {
    buildMenu(*this, window);
    buildStatusStrip(*this, window, simulatedBoard);

    auto* central = makeChild<QWidget>(&window);
    central->setObjectName(QStringLiteral("centralWidget"));
    window.setCentralWidget(central);
    auto* layout = makeChild<QVBoxLayout>(central);
    compact(layout, 8, 4, 8, 2, 4);

    WindowFrame& w = *this;
    heading(MEMBER(label1), central, QStringLiteral("Device:"), Emphasis::Bold);
    // The addresses in these texts are plain characters, not made from UNIT_1_ADDR and
    // UNIT_2_ADDR, so a change to the constants has to be repeated here. The order must match
    // chipOfSelector.
    combo(MEMBER(deviceSelectorCombo), central,
          {QStringLiteral("Device #1 (Addr: 0x02)"), QStringLiteral("Device #2 (Addr: 0x05)")});
    emphasise(deviceSelectorCombo, Emphasis::Bold);
    auto device = std::make_unique<QHBoxLayout>();
    device->setSpacing(6);
    device->addWidget(label1);
    // The stretch of 1 gives the selector all the width the caption leaves.
    device->addWidget(deviceSelectorCombo, 1);
    layout->addLayout(device.release());

    makeNamed(MEMBER(mainTabControl), central);
    layout->addWidget(mainTabControl, 1);
    // Having the tab widget as parent does not make a page a tab; that takes addTab or insertTab,
    // which also decide its title and position. The order of these lines therefore does not fix
    // the order of the tabs.
    makeNamed(MEMBER(tabPage1), mainTabControl);
    makeNamed(MEMBER(tabPage5), mainTabControl);
    makeNamed(MEMBER(tabPage2), mainTabControl);
    makeNamed(MEMBER(tabPage3), mainTabControl);
    makeNamed(MEMBER(tabPage4), mainTabControl);
}

}  // namespace krv610h38configurator
