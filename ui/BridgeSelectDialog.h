// Tools > "Select Bridge...": every bridge attached, by node, serial number
// and product, with the one in use marked. The operator's choice is handed to
// the controller, which remembers it and opens that bridge.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "link/BridgeChoice.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace krv610h38configurator {

class BridgeSelectDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { NODE_COLUMN, SERIAL_COLUMN, PRODUCT_COLUMN, IN_USE_COLUMN, COLUMN_COUNT };

    struct Hooks {
        std::function<std::vector<BridgeInfo>()> listBridges;
        std::function<std::optional<BridgeInfo>()> bridgeInUse;
        std::function<void(const BridgeInfo&)> choose;   // called on OK with the selected bridge
    };

    BridgeSelectDialog(Hooks hooks, QWidget* parent);

    // Lists the bridges again and selects the one in use (else the first).
    void refresh();
    QTableWidget* table() const { return bridgeTable; }
    QPushButton* useButton() const { return okButton; }

private:
    void useSelected();

    Hooks hooks;
    std::vector<BridgeInfo> bridges;
    QTableWidget* bridgeTable = nullptr;
    QLabel* emptyLabel = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* okButton = nullptr;
};

}  // namespace krv610h38configurator
