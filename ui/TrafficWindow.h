// Tools > "Bridge Traffic...": every feature report written to the bridge and
// every answer read, one line each as the link's trace formats it. The window
// reads the trace's ring a few times a second while it is shown, and only
// what is new since its last look; the controller attaches the trace to the
// link while the window is open, so a closed window costs the link nothing.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class DialogProvider;
class LinkTrace;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace krv610h38configurator {

class TrafficWindow : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::shared_ptr<LinkTrace> trace;            // the ring the window reads
        std::function<void(bool shown)> watch;       // the window opened (true) or closed (false)
        std::shared_ptr<DialogProvider> dialogs;     // the save dialog and its error message
    };

    static constexpr int READ_PERIOD_MS = 150;

    TrafficWindow(Hooks hooks, QWidget* parent);
    ~TrafficWindow() override;

    // Appends the entries recorded since the last look (unless paused).
    void readNewEntries();
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Empties the window and the ring behind it.
    void clear();
    // Asks for a file and writes the lines shown, one per line.
    void save();

    QPlainTextEdit* lines() const { return view; }
    QPushButton* pauseButton() const { return pauseBtn; }
    QPushButton* clearButton() const { return clearBtn; }
    QPushButton* saveButton() const { return saveBtn; }
    QLabel* statusLabel() const { return status; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showStatus();

    Hooks hooks;
    QPlainTextEdit* view = nullptr;
    QPushButton* pauseBtn = nullptr;
    QPushButton* clearBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QLabel* status = nullptr;
    QTimer* readTimer = nullptr;
    uint64_t shownSequence = 0;     // the newest entry already in the view
    bool paused = false;
    bool watching = false;
};

}  // namespace krv610h38configurator
