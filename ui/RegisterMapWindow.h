// Tools > "Register Map...": every register of both chips at once, the
// control registers and the fault block's status bytes, with its value in hex
// and binary, its access and reset value, its fields in the settings page's
// words and its bit fields with their positions. The controller feeds it
// every change the board announces, and it can re-read the chips on a period
// of its own; a value typed into the Hex column, or one field changed with
// "Edit Field...", writes the register as the console's WRITE does, unless
// the settings page would refuse the change. Below each chip's registers, the
// last sense readings the bridge reported for it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "board/BoardError.h"
#include "model/SenseReadingRows.h"
#include "model/VardenConfiguration.h"

class DialogProvider;
struct BitField;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace krv610h38configurator {

class FieldEditDialog;

class RegisterMapWindow : public QWidget {
    Q_OBJECT

public:
    // What the window needs of the controller.
    struct Hooks {
        std::function<VardenRegisters(uint8_t chip)> image;           // the chip's register image now
        std::function<bool(uint8_t chip)> requestConfigRead;          // false: the link refused it
        // The board's write: refused by its rules (the channel lock) with why, or not sent.
        std::function<WriteOutcome(uint8_t chip, uint8_t reg, uint8_t value)> writeRegister;
        std::shared_ptr<DialogProvider> dialogs;                      // the export's file dialog and its error
    };

    enum Column {
        ADDRESS_COLUMN, NAME_COLUMN, HEX_COLUMN, BINARY_COLUMN, ACCESS_COLUMN, RESET_COLUMN, FIELDS_COLUMN,
        BIT_FIELDS_COLUMN, COLUMN_COUNT
    };
    // Set on the cells of a row while it is highlighted after a change; a
    // highlight stays until the chip's next change (of its control registers,
    // or of its status bytes), so a value that changed while nobody looked is
    // still marked when someone does.
    static constexpr int HIGHLIGHT_ROLE = Qt::UserRole + 1;
    // The poll periods offered, in the order of the poll box's items; 0: off.
    static constexpr std::array<int, 3> POLL_PERIODS_MS{0, 1000, 5000};
    // How long a read of one chip may take before the next chip is read anyway.
    static constexpr int READ_TIMEOUT_MS = 1000;

    RegisterMapWindow(Hooks hooks, QWidget* parent);

    // A configuration answer for chip has just been stored in its image.
    void showConfiguration(uint8_t chip, const VardenRegisters& registers);
    // The image of chip as an operation elsewhere changed it: shown like an
    // answer, but no read the map waits for counts as answered.
    void showImage(uint8_t chip, const VardenRegisters& registers);
    // The last readings of report 0x3D for chip: its sense rows show them
    // until the next ones come.
    void showSenseReadings(uint8_t chip, const ChipSenseReadings& readings);
    // "Edit Field..." on a row of chip's table: the field editor for a
    // writable register; for a status byte or a sense reading, why not.
    void editField(uint8_t chip, int row);
    // The field editor while it is open, else nullptr.
    FieldEditDialog* fieldEditor() const;
    // Reads both chips, one after the other: the bridge keeps one configuration
    // answer at a time, so two reads in flight could hand one chip's registers
    // to the other.
    void readBothChips();

    // Both chips' maps as text, as "Copy All" and "Export..." give them.
    QString mapText() const;
    // The rows of the current table that hold a selected cell, as text.
    QString selectionText() const;
    void copySelection();
    void copyAll();
    void exportMap();

    QTableWidget* tableFor(uint8_t chip) const;
    // The row of channel 1's sense reading; the other channels and the input
    // supply follow it, after the last register.
    static int firstSenseRow();
    QLabel* statusLabel() const { return status; }
    QComboBox* pollBox() const { return pollPeriodBox; }
    QTimer* pollTimer() const { return poll; }

protected:
    // F2 on a Fields or Bit Fields cell edits a field, as on a Hex cell it edits the value.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ChipTable {
        uint8_t chip = 0;
        QTableWidget* table = nullptr;
        VardenRegisters shown{};
        std::optional<ChipSenseReadings> readings;   // none until the first sense answer
    };

    ChipTable* tableOf(uint8_t chip);
    void fill(ChipTable& chipTable, const VardenRegisters& registers, bool highlightChanges);
    void setRowHighlight(ChipTable& chipTable, int row, bool on);
    // Row heights follow the width the Fields columns have now: a table sized
    // while its tab was hidden would otherwise cut its text off.
    void fitRows();
    void valueTyped(ChipTable& chipTable, QTableWidgetItem* item);
    // Why a status byte or a sense reading is not written, in the status line.
    void refuseReadOnly(const ChipTable& chipTable, int row);
    // The one write path of the map: refused for a status byte and where the
    // channel lock applies, with the reason; otherwise written and read back.
    void writeValue(ChipTable& chipTable, int row, uint8_t value);
    // A field edit accepted: the image's byte with only that field changed.
    void fieldEdited(uint8_t chip, int row, const BitField& field, unsigned value);
    // "KRV610H38_DEV_CONFIG1 (0x21) of chip 0x02"
    QString placeOf(const ChipTable& chipTable, int row) const;
    void queueRead(uint8_t chip);
    void startNextRead();
    void say(const QString& text, bool refusal);

    Hooks hooks;
    std::array<ChipTable, 2> tables;
    QTabWidget* chipTabs = nullptr;
    QPushButton* readButton = nullptr;
    QComboBox* pollPeriodBox = nullptr;
    QTimer* poll = nullptr;
    QLabel* status = nullptr;
    bool filling = false;
    std::deque<uint8_t> pendingReads;
    uint8_t awaitedChip = 0;
    QTimer* readTimeout = nullptr;
    QPointer<FieldEditDialog> fieldDialog;
};

}  // namespace krv610h38configurator
