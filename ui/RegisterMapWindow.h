// Tools > "Register Map...": every register of both chips at once, with its
// value in hex and binary and its fields in the settings page's words. The
// controller feeds it each configuration answer; a value typed into the Hex
// column writes the register as the console's WRITE does, unless the settings
// page would refuse the change.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "model/VardenConfiguration.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace krv610h38configurator {

class RegisterMapWindow : public QWidget {
    Q_OBJECT

public:
    // What the window needs of the controller.
    struct Hooks {
        std::function<VardenRegisters(uint8_t chip)> image;           // the chip's register image now
        std::function<bool(uint8_t chip)> requestConfigRead;          // false: the link refused it
        std::function<bool(uint8_t chip, uint8_t reg, uint8_t value)> writeRegister;   // likewise
    };

    enum Column { ADDRESS_COLUMN, NAME_COLUMN, HEX_COLUMN, BINARY_COLUMN, FIELDS_COLUMN, COLUMN_COUNT };
    // Set on the cells of a row while it is highlighted after a change.
    static constexpr int HIGHLIGHT_ROLE = Qt::UserRole + 1;
    static constexpr int HIGHLIGHT_MS = 1500;
    // How long a read of one chip may take before the next chip is read anyway.
    static constexpr int READ_TIMEOUT_MS = 1000;

    RegisterMapWindow(Hooks hooks, QWidget* parent);

    // A configuration answer for chip has just been stored in its image.
    void showConfiguration(uint8_t chip, const VardenRegisters& registers);
    // The image of chip as an operation elsewhere changed it: shown like an
    // answer, but no read the map waits for counts as answered.
    void showImage(uint8_t chip, const VardenRegisters& registers);
    // Reads both chips, one after the other: the bridge keeps one configuration
    // answer at a time, so two reads in flight could hand one chip's registers
    // to the other.
    void readBothChips();

    QTableWidget* tableFor(uint8_t chip) const;
    QLabel* statusLabel() const { return status; }

private:
    struct ChipTable {
        uint8_t chip = 0;
        QTableWidget* table = nullptr;
        VardenRegisters shown{};
        std::array<int, 18> highlightGeneration{};
    };

    ChipTable* tableOf(uint8_t chip);
    void fill(ChipTable& chipTable, const VardenRegisters& registers, bool highlightChanges);
    void highlightRow(ChipTable& chipTable, int row);
    void valueTyped(ChipTable& chipTable, QTableWidgetItem* item);
    void queueRead(uint8_t chip);
    void startNextRead();
    void say(const QString& text, bool refusal);

    Hooks hooks;
    std::array<ChipTable, 2> tables;
    QTabWidget* chipTabs = nullptr;
    QPushButton* readButton = nullptr;
    QLabel* status = nullptr;
    bool filling = false;
    std::deque<uint8_t> pendingReads;
    uint8_t awaitedChip = 0;
    QTimer* readTimeout = nullptr;
};

}  // namespace krv610h38configurator
