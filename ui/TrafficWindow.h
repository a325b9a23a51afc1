// Tools > "Bridge Traffic...": every feature report written to the bridge and
// every answer read, one row each, in columns (time, delta to the request,
// direction, report, chip, command, meaning in units and names, bytes), with
// filters on each and a search. The window reads the trace's ring a few
// times a second while it is shown, and only what is new since its last look;
// the controller attaches the trace to the link while the window is open, so
// a closed window costs the link nothing.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class DialogProvider;
class LinkTrace;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace krv610h38configurator {

class TrafficTableModel;

class TrafficWindow : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::shared_ptr<LinkTrace> trace;            // the ring the window reads
        std::function<void(bool shown)> watch;       // the window opened (true) or closed (false)
        std::shared_ptr<DialogProvider> dialogs;     // the save dialog and its error message
    };

    static constexpr int READ_PERIOD_MS = 150;
    // The save dialog's filters: the trace file's lines, or a table of the rows.
    static const QString TRACE_FILTER;
    static const QString CSV_FILTER;

    TrafficWindow(Hooks hooks, QWidget* parent);
    ~TrafficWindow() override;

    // Appends the entries recorded since the last look (unless paused).
    void readNewEntries();
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Empties the window and the ring behind it.
    void clear();
    // Asks for a file and writes the rows shown, as trace lines or as CSV by the filter chosen.
    void save();
    // Selects the next row (or the previous), wrapping around: with a search,
    // the rows shown are its matches.
    void findNext(bool backward = false);

    QTableView* table() const { return view; }
    TrafficTableModel* rows() const { return model; }
    QComboBox* directionFilter() const { return directionBox; }
    QComboBox* reportFilter() const { return reportBox; }
    QComboBox* chipFilter() const { return chipBox; }
    QComboBox* commandFilter() const { return commandBox; }
    QLineEdit* searchBox() const { return search; }
    QPushButton* pauseButton() const { return pauseBtn; }
    QPushButton* clearButton() const { return clearBtn; }
    QPushButton* saveButton() const { return saveBtn; }
    QLabel* statusLabel() const { return status; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyFilters();
    void focusSearch();
    void selectRow(int row);
    void showStatus();

    Hooks hooks;
    TrafficTableModel* model = nullptr;
    QTableView* view = nullptr;
    QComboBox* directionBox = nullptr;
    QComboBox* reportBox = nullptr;
    QComboBox* chipBox = nullptr;
    QComboBox* commandBox = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* pauseBtn = nullptr;
    QPushButton* clearBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QLabel* status = nullptr;
    QTimer* readTimer = nullptr;
    uint64_t shownSequence = 0;     // the newest entry already read into the rows
    bool paused = false;
    bool watching = false;
};

}  // namespace krv610h38configurator
