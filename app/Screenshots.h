// A short tour of the window on the simulated board that leaves a picture of
// every page behind, for the README and for a look at the layout without a
// display. The program runs it for --screenshots DIR.
#pragma once

#include <QString>

#include <functional>

namespace krv610h38configurator {

class ConfigurationGui;

// Waits for the board to connect, switches on some channels, LEDs and
// sensing through the window's own controls, lets a few samples arrive, then
// saves each page as DIR/01-command-center.png ... DIR/05-log.png, then the
// register map and the bridge list as 06-register-map.png and
// 07-select-bridge.png, the bridge traffic as 08-bridge-traffic.png, and calls
// done with the number of problems met: a picture not written, or a window
// not wholly on its screen or smaller than its contents need (each told on
// standard error). Returns at once; the tour runs in the window's event loop.
void runScreenshotTour(ConfigurationGui& window, const QString& directory, std::function<void(int problems)> done);

}  // namespace krv610h38configurator
