#include "ui/TrafficWindow.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/DialogProvider.h"
#include "config/ConfigurationFile.h"
#include "link/LinkTrace.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

const QString FILE_FILTER = QStringLiteral("txt files (*.txt)");

template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

}  // namespace

TrafficWindow::TrafficWindow(Hooks hooksIn, QWidget* parent) : QWidget(parent, Qt::Window), hooks(std::move(hooksIn)) {
    setObjectName(QStringLiteral("trafficWindow"));
    setWindowTitle(QStringLiteral("Bridge Traffic"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* hint = makeChild<QLabel>(this, QStringLiteral(
        "Every report written to the bridge (OUT) and every answer read (IN): time, report ID, bytes "
        "(padding counted) and meaning. Polls that found an answer not yet ready are counted on its line."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    view = makeChild<QPlainTextEdit>(this);
    view->setObjectName(QStringLiteral("trafficLines"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The view holds what the ring holds; older lines drop off the top.
    view->setMaximumBlockCount(static_cast<int>(hooks.trace ? hooks.trace->capacity() : LinkTrace::DEFAULT_CAPACITY));
    view->setUndoRedoEnabled(false);
    layout->addWidget(view, 1);

    pauseBtn = makeChild<QPushButton>(this, QStringLiteral("Pause"));
    pauseBtn->setObjectName(QStringLiteral("pauseButton"));
    pauseBtn->setCheckable(true);
    clearBtn = makeChild<QPushButton>(this, QStringLiteral("Clear"));
    clearBtn->setObjectName(QStringLiteral("clearButton"));
    saveBtn = makeChild<QPushButton>(this, QStringLiteral("Save as Text..."));
    saveBtn->setObjectName(QStringLiteral("saveButton"));
    status = makeChild<QLabel>(this);
    status->setObjectName(QStringLiteral("statusLabel"));
    auto buttons = std::make_unique<QHBoxLayout>();
    buttons->addWidget(pauseBtn);
    buttons->addWidget(clearBtn);
    buttons->addWidget(saveBtn);
    buttons->addWidget(status, 1);
    layout->addLayout(buttons.release());

    connect(pauseBtn, &QPushButton::toggled, this, &TrafficWindow::setPaused);
    connect(clearBtn, &QPushButton::clicked, this, &TrafficWindow::clear);
    connect(saveBtn, &QPushButton::clicked, this, &TrafficWindow::save);

    readTimer = makeChild<QTimer>(this);
    readTimer->setInterval(READ_PERIOD_MS);
    connect(readTimer, &QTimer::timeout, this, &TrafficWindow::readNewEntries);

    resize(1100, 480);
    showStatus();
}

// Destroyed with the main window, whose link is gone by then: nothing to detach.
TrafficWindow::~TrafficWindow() = default;

void TrafficWindow::readNewEntries() {
    if (paused || !hooks.trace) return;
    const std::vector<LinkTraceEntry> entries = hooks.trace->snapshotSince(shownSequence);
    if (entries.empty()) return;
    shownSequence = entries.back().sequence;
    // One append for the whole batch: a busy link must not cost one layout per line.
    const size_t keep = static_cast<size_t>(view->maximumBlockCount());
    const size_t first = entries.size() > keep ? entries.size() - keep : 0;
    QStringList batch;
    batch.reserve(static_cast<qsizetype>(entries.size() - first));
    for (size_t i = first; i < entries.size(); ++i) batch << QString::fromStdString(LinkTrace::formatLine(entries[i]));
    view->appendPlainText(batch.join(QLatin1Char('\n')));
    showStatus();
}

void TrafficWindow::setPaused(bool pause) {
    paused = pause;
    if (pauseBtn->isChecked() != pause) pauseBtn->setChecked(pause);
    pauseBtn->setText(pause ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // The ring goes on recording meanwhile; a resume shows what it still holds.
    if (!pause) readNewEntries();
    showStatus();
}

void TrafficWindow::clear() {
    if (hooks.trace) {
        hooks.trace->clear();
        shownSequence = hooks.trace->lastSequence();
    }
    view->clear();
    showStatus();
}

void TrafficWindow::save() {
    if (!hooks.dialogs) return;
    const QString name = hooks.dialogs->askSaveFileName(this, FILE_FILTER);
    if (name.isEmpty()) return;
    QString text = view->toPlainText();
    if (!text.isEmpty()) text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    if (const std::optional<std::string> error = saveConfigurationFile(
            systemPath(name), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        hooks.dialogs->showMessage(this,
                                   QStringLiteral("Could not save the traffic to %1: %2")
                                       .arg(name, QString::fromStdString(*error)),
                                   QStringLiteral("Save Failed"), DialogProvider::Icon::Error);
    }
}

void TrafficWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!watching && hooks.watch) hooks.watch(true);
    watching = true;
    readNewEntries();
    readTimer->start();
}

void TrafficWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is still open: it keeps recording and reading.
    if (isMinimized()) return;
    readTimer->stop();
    if (watching && hooks.watch) hooks.watch(false);
    watching = false;
}

void TrafficWindow::showStatus() {
    const int shown = view->document()->isEmpty() ? 0 : view->blockCount();
    QString text = QStringLiteral("%1 %2").arg(shown).arg(shown == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    if (paused) text += QStringLiteral(", paused");
    status->setText(text);
}

}  // namespace krv610h38configurator
