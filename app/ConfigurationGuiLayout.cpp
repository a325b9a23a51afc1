// The window's frame and pages put together, and the frame's menus wired to
// the window's handlers; each page builds and wires its own controls.
#include "app/ConfigurationGui.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>

#include "ui/ClickableLabel.h"

// The resources live in a static library: without this the linker may drop
// them. Q_INIT_RESOURCE must be used outside any namespace.
static void initialiseBuiltInResources() { Q_INIT_RESOURCE(resources); }

namespace krv610h38configurator {

void ConfigurationGui::InitializeComponent() {
    initialiseBuiltInResources();

    setWindowTitle(QStringLiteral("KVR610H38 Configurator v1.0.0"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));

    // A plain green disc until the load handler, which runs before the first
    // paint, puts the decoded pictures in: decoding them here would hold the
    // window up.
    QPixmap green(32, 32);
    green.fill(Qt::transparent);
    {
        QPainter painter(&green);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0xB8, 0x3C));
        painter.drawEllipse(green.rect().adjusted(1, 1, -1, -1));
    }

    buildFrame(*this, options.simulatedBoard);

    buildCommandCenter(green);
    buildFaultView(green);
    buildDeviceSettings();
    buildConsole();
    buildLog(logFile.get());

    mainTabControl->addTab(tabPage1, QStringLiteral("Command Center"));
    mainTabControl->addTab(tabPage5, QStringLiteral("Fault View"));
    mainTabControl->addTab(tabPage2, QStringLiteral("Device Settings"));
    mainTabControl->addTab(tabPage3, QStringLiteral("Console Writer"));
    mainTabControl->addTab(tabPage4, QStringLiteral("Log"));
    mainTabControl->setCurrentIndex(0);

    // Never smaller than this; the first size is the design's, or what the
    // contents need when the system font is larger than the design's.
    setMinimumSize(DESIGN_MIN_WIDTH, DESIGN_MIN_HEIGHT);
    resize(QSize(834, 598).expandedTo(sizeHint()));

    buildToolWindowEntries();
    wireEvents();
}

void ConfigurationGui::wireEvents() {
    connect(saveMenuItem, &QAction::triggered, this, &ConfigurationGui::saveMenuItem_Click);
    connect(loadConfigMenuItem, &QAction::triggered, this, &ConfigurationGui::loadConfigMenuItem_Click);
    connect(exitToolStripMenuItem1, &QAction::triggered, this, &ConfigurationGui::exitToolStripMenuItem1_Click);
    connect(enterDFUModeToolStripMenuItem, &QAction::triggered, this,
            &ConfigurationGui::enterDFUModeToolStripMenuItem_Click);
    connect(aboutSoftwareToolStripMenuItem, &QAction::triggered, this,
            &ConfigurationGui::aboutSoftwareToolStripMenuItem_Click);
    connect(aboutToolStripMenuItem, &QAction::triggered, this, &ConfigurationGui::aboutToolStripMenuItem_Click);
    connect(inputVoltageValueLabel, &ClickableLabel::clicked, this, &ConfigurationGui::toolStripStatusLabel3_Click);

    connect(deviceSelectorCombo, &QComboBox::currentIndexChanged, this,
            &ConfigurationGui::deviceSelectorCombo_SelectedIndexChanged);
    connect(mainTabControl, &QTabWidget::currentChanged, this, &ConfigurationGui::mainTabControl_SelectedIndexChanged);

    wireCommandCenter();
    wireFaultView();
    wireDeviceSettings();
    wireConsole();
    // Enter in the command line goes through the window's event filter to commandBox_KeyDown.
    commandBox->installEventFilter(this);
}

}  // namespace krv610h38configurator
