// The window as it runs on a Windows PC: on the system's HID backend and
// device notices (SetupAPI and HID.DLL), the bridge an emulated node on
// Wine's HID bus. Runs under wine_bridge_launcher, which owns the testbed,
// plugs and unplugs the bridge and tells what the board behind it holds.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#include "WineTestbed.h"
#include "link/SystemHid.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"

using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;

namespace {

const QString CONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device found and connected.");
const QString DISCONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device disconnected.");
constexpr int WAIT_MS = 30000;

// The connection lines of the log, without their time prefix.
QStringList connectionLines(const ConfigurationGui& window) {
    QStringList lines;
    for (const QString& line : window.logTextBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QStringLiteral("High-side switch device"))) lines << line.section(QLatin1Char(' '), 1);
    }
    return lines;
}

bool connected(const ConfigurationGui& window) {
    return window.connectionLabel->text() == QStringLiteral("Connected");
}

// What the board behind the bridge holds in a register of chip 0x02.
std::optional<int> boardRegister(const char* address) {
    return winetest::askTestbed(std::string("register 0 02 ") + address);
}

}  // namespace

class WindowOnWin32BridgeTest : public QObject {
    Q_OBJECT

private slots:
    void connectsSwitchesAndFollowsAReplug();
};

void WindowOnWin32BridgeTest::connectsSwitchesAndFollowsAReplug() {
    ConfigurationGuiOptions options;
    options.backend = makeSystemHidBackend();
    options.notifier = makeSystemDeviceNotifier();
    options.dialogs = std::make_shared<krvtest::ScriptedDialogs>();
    options.verbose = false;
    auto window = std::make_unique<ConfigurationGui>(std::move(options));
    window->show();

    QVERIFY(krvtest::waitUntil([&] { return connected(*window); }, WAIT_MS));
    QCOMPARE(connectionLines(*window), QStringList{CONNECTED_LINE});
    QCOMPARE(boardRegister("1D"), std::optional<int>(0));

    // Channel 1 switched on as a user does it: the board behind Wine's HID bus has it on.
    krvtest::clickItem(window->chanEnableBoxGroup, 0);
    QVERIFY(krvtest::waitUntil([] { return boardRegister("1D") == std::optional<int>(1); }, WAIT_MS));

    QVERIFY(winetest::askTestbed("unplug 0"));
    QVERIFY(krvtest::waitUntil([&] { return !connected(*window); }, WAIT_MS));
    QCOMPARE(window->connectionLabel->text(), QStringLiteral("Disconnected"));
    QVERIFY(!window->mainTabControl->isEnabled());

    // What the window shows after the replug is read from the board anew.
    QCOMPARE(winetest::askTestbed("register 0 02 21 5A"), std::optional<int>(0x5A));
    QVERIFY(winetest::askTestbed("replug 0"));
    QVERIFY(krvtest::waitUntil([&] { return connected(*window); }, WAIT_MS));
    QVERIFY(krvtest::waitUntil([&] { return window->vardenConfig1->getConfig1() == 0x5A; }, WAIT_MS));
    QVERIFY(window->mainTabControl->isEnabled());
    // The image takes the answer on its receive thread; the page shows it once the window thread has.
    QVERIFY(krvtest::waitUntil([&] { return window->chanEnableBoxGroup->isItemChecked(0); }, WAIT_MS));
    QCOMPARE(connectionLines(*window),
             (QStringList{CONNECTED_LINE, DISCONNECTED_LINE, CONNECTED_LINE}));
    window->close();
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication application(argc, argv);
    if (!winetest::waitForFirstBridge()) {
        std::printf("the bridge was never listed\n");
        return 1;
    }
    if (!winetest::warmUpNotices()) {
        std::printf("device notices never came through\n");
        return 1;
    }
    WindowOnWin32BridgeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowOnWin32BridgeTest.moc"
