// The whole program as it runs on a Linux workstation: the window on the real
// hidraw backend and the real udev monitor, the bridge a umockdev node whose
// ioctls the simulated board answers. Runs under umockdev-wrapper.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <atomic>

#include "BridgeTestbed.h"
#include "link/linux/HidrawBackend.h"
#include "link/linux/UdevDeviceNotifier.h"
#include "support/GuiTestSupport.h"
#include "tests/OrdinaryUser.h"

using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;

namespace {

// Both texts are compared whole against what connectionLines() returns, so they start right after
// the log's time prefix, with the address tag of chip 0x02.
const QString CONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device found and connected.");
const QString DISCONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device disconnected.");

// Opens as an ordinary user would, so the node's permissions count even for
// root; everything else goes straight to the hidraw backend.
class OrdinaryUserBackend : public HidBackend {
public:
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override { return hidraw.enumerate(); }
    // The error text and the denial flag are copied inside the same call as the open, so
    // lastErrorText() and lastOpenDeniedPermission() go on describing that open even after a later
    // enumerate().
    std::unique_ptr<HidDevice> open(const std::string& path) override {
        std::unique_ptr<HidDevice> device;
        krvtest::asOrdinaryUser([&] {
            device = hidraw.open(path);
            denied = hidraw.lastOpenDeniedPermission();
            errorText = hidraw.lastErrorText();
        });
        return device;
    }
    std::string lastErrorText() override { return errorText; }
    bool lastOpenDeniedPermission() override { return denied; }

private:
    HidrawBackend hidraw;
    std::atomic<bool> denied = false;
    std::string errorText;
};

// The product ID keeps TestbedDevice's default; what varies between tests is the board, which the
// test can keep a share of to change registers while the node is plugged or gone.
TestbedDevice bridgeAnsweredBy(std::shared_ptr<BridgeSimulator> board) {
    TestbedDevice device;
    device.simulator = std::move(board);
    return device;
}

// Call this only once the test's BridgeTestbed exists: the notifier made here holds a udev
// monitor, and one made before the testbed hears nothing. The dialogs are scripted, so that no
// real dialog waits for a user. With a connection period of 20 ms, a wait of 15000 ms spans 750
// periods.
std::unique_ptr<ConfigurationGui> openWindow(std::shared_ptr<HidBackend> backend) {
    ConfigurationGuiOptions options;
    options.backend = std::move(backend);
    options.notifier = std::make_shared<UdevDeviceNotifier>();
    options.dialogs = std::make_shared<krvtest::ScriptedDialogs>();
    options.connectionPeriod = std::chrono::milliseconds(20);
    options.verbose = false;
    auto window = std::make_unique<ConfigurationGui>(std::move(options));
    window->show();
    return window;
}

// The connection lines of the log, without their time prefix.
QStringList connectionLines(const ConfigurationGui& window) {
    QStringList lines;
    for (const QString& line : window.logTextBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The phrase occurs in both connection lines, and other log lines, such as the permission
        // hint, drop out. section() cuts at the first space, so "<time> [ADDR 2] High-side..."
        // becomes "[ADDR 2] High-side..."; a time prefix with a space inside would break every
        // comparison.
        if (line.contains(QStringLiteral("High-side switch device"))) lines << line.section(QLatin1Char(' '), 1);
    }
    return lines;
}

}  // namespace

class WindowOnHidrawTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared, but each builds its own testbed, board and
    // window, so none relies on what another left behind.
    void bridgePresentAtStartIsReadForEitherChip();
    void plugUnplugPlugIsFollowedAndLogged();
    void unreadableNodeGivesThePermissionHint();
    void followingThePermissionHintConnects();
};

void WindowOnHidrawTest::bridgePresentAtStartIsReadForEitherChip() {
    BridgeTestbed testbed;   // outlives the window: devices close before it goes
    auto board = std::make_shared<BridgeSimulator>();
    board->setChipRegister(0x02, 0x21, 0x5A);   // KRV610H38_DEV_CONFIG1
    board->setChipRegister(0x05, 0x22, 0x44);   // KRV610H38_DEV_CONFIG2
    testbed.plug(bridgeAnsweredBy(board));

    auto window = openWindow(std::make_shared<HidrawBackend>());
    // The register value arrives only after the node was opened and read, so the label and the log
    // can be compared below without another wait.
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig1->getConfig1() == 0x5A; }, 15000));
    QCOMPARE(window->connectionLabel->text(), QStringLiteral("Connected"));
    QCOMPARE(connectionLines(*window), QStringList{CONNECTED_LINE});

    window->deviceSelectorCombo->setCurrentIndex(1);
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig2->getConfig2() == 0x44; }, 15000));
    // 0x44 was set for chip 0x05 alone; an answer filed under the wrong chip would show up here as
    // a value other than 0.
    QCOMPARE(window->vardenConfig1->getConfig2(), uint8_t{0});
    window->close();
}

void WindowOnHidrawTest::plugUnplugPlugIsFollowedAndLogged() {
    BridgeTestbed testbed;
    auto board = std::make_shared<BridgeSimulator>();
    auto window = openWindow(std::make_shared<HidrawBackend>());
    // Plugging waits until the window has logged that no bridge is there. A bridge plugged earlier
    // could be found by the first look, and the first of the four lines expected at the end would
    // be missing.
    QVERIFY(krvtest::waitUntil([&] { return connectionLines(*window) == QStringList{DISCONNECTED_LINE}; }, 15000));
    QCOMPARE(window->connectionLabel->text(), QStringLiteral("Disconnected"));

    board->setChipRegister(0x02, 0x21, 0x11);
    const int node = testbed.plug(bridgeAnsweredBy(board));
    QVERIFY(krvtest::waitUntil([&] { return window->connectionLabel->text() == QStringLiteral("Connected"); }, 15000));
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig1->getConfig1() == 0x11; }, 15000));

    testbed.unplug(node);
    QVERIFY(krvtest::waitUntil([&] { return window->connectionLabel->text() == QStringLiteral("Disconnected"); }, 15000));
    // There is no wait here: the tabs must already be disabled by the time the label says
    // "Disconnected".
    QVERIFY(!window->mainTabControl->isEnabled());

    // The node comes back under its old name; the new open must reach the board again.
    board->setChipRegister(0x02, 0x21, 0x22);
    testbed.replug(node);
    QVERIFY(krvtest::waitUntil([&] { return window->connectionLabel->text() == QStringLiteral("Connected"); }, 15000));
    // The image may still hold 0x11 from the first connection, so only 0x22, set while the node
    // was gone, proves a fresh read.
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig1->getConfig1() == 0x22; }, 15000));
    // The whole list is compared, so a change logged twice fails as surely as one not logged.
    QCOMPARE(connectionLines(*window),
             (QStringList{DISCONNECTED_LINE, CONNECTED_LINE, DISCONNECTED_LINE, CONNECTED_LINE}));
    window->close();
}

void WindowOnHidrawTest::unreadableNodeGivesThePermissionHint() {
    BridgeTestbed testbed;
    const int node = testbed.plug(bridgeAnsweredBy(std::make_shared<BridgeSimulator>()));
    // Access is taken away before the window exists, so its very first open is already refused.
    testbed.denyAccess(node);

    auto window = openWindow(std::make_shared<OrdinaryUserBackend>());
    QVERIFY(krvtest::waitUntil([&] { return connectionLines(*window) == QStringList{DISCONNECTED_LINE}; }, 15000));
    // The log is read once, after the disconnected line has appeared, so the hint must be written
    // by then. QVERIFY2 prints the whole log if the hint is not in it.
    const QString log = window->logTextBox->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("permission denied")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("70-krv610h38.rules")));
    QVERIFY(log.contains(QStringLiteral("udevadm control --reload-rules && udevadm trigger")));
    QCOMPARE(window->connectionLabel->text(), QStringLiteral("Disconnected"));
    window->close();
}

void WindowOnHidrawTest::followingThePermissionHintConnects() {
    BridgeTestbed testbed;
    auto board = std::make_shared<BridgeSimulator>();
    board->setChipRegister(0x02, 0x21, 0x33);
    const int node = testbed.plug(bridgeAnsweredBy(board));
    testbed.denyAccess(node);

    auto window = openWindow(std::make_shared<OrdinaryUserBackend>());
    QVERIFY(krvtest::waitUntil([&] { return connectionLines(*window) == QStringList{DISCONNECTED_LINE}; }, 15000));
    QVERIFY(window->logTextBox->toPlainText().contains(QStringLiteral("permission denied")));

    // The rule is installed and "udevadm trigger" run: the node is readable
    // now, and all that arrives is a "change" of the node, no replug.
    testbed.allowAccess(node);
    // The change must follow allowAccess(): sent first, it could make the window try a node that
    // is still closed, with no further event to follow.
    testbed.sendChange(node);
    QVERIFY(krvtest::waitUntil([&] { return window->connectionLabel->text() == QStringLiteral("Connected"); }, 15000));
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig1->getConfig1() == 0x33; }, 15000));
    // The change counts as an arrival alone; had it been taken for a removal and a return, a
    // second disconnected line would stand between these two.
    QCOMPARE(connectionLines(*window), (QStringList{DISCONNECTED_LINE, CONNECTED_LINE}));
    window->close();
}

// This supplies main() with the application object that widgets need. The .moc include below it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(WindowOnHidrawTest)
#include "WindowOnHidrawTest.moc"
