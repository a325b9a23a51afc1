// The "Console Writer" page: one typed line reads or writes one register of
// the selected chip straight through the bridge, bypassing the images.
#pragma once

#include <cstdint>
#include <optional>

#include "board/BoardController.h"
#include "ui/WindowFrame.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace krv610h38configurator {

class ConsolePage : public virtual WindowFrame {
public:
    void sendCommandButton_Click();
    // Enter in the command line sends it; the window's event filter brings the key here.
    void commandBox_KeyDown(QKeyEvent* event);
    void handleRawReadResponse(sHSSReceiveTransaction trans);
    // A register read's value, or nullopt when the bridge never answered. Any thread; waits.
    void showRegisterValue(std::optional<uint8_t> value);

    // ---- Controls (objectName = member name) ----
    QLabel *label8 = nullptr, *label10 = nullptr, *label12 = nullptr;
    QPlainTextEdit* commandLogBox = nullptr;
    QLineEdit* commandBox = nullptr;
    QPushButton* sendCommandButton = nullptr;

protected:
    // Not defaulted: that one would be deleted, the frame having no default
    // constructor (the window makes the frame).
    ConsolePage() {}
    ~ConsolePage() override = default;

    void buildConsole();   // into tabPage3
    void wireConsole();
};

}  // namespace krv610h38configurator
