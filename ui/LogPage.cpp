/*
 * Builds the operator log's page: a read-only, unwrapped text box in tabPage4 whose tooltip says
 * where the lines are kept.
 */
#include "ui/LogPage.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <string_view>

#include "ui/LayoutKit.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

using namespace layout;

// tabPage4 must exist by now: the layout and the text box become its children and are freed with
// it.
void LogPage::buildLog(const RotatingLogFile* logFile) {
    LogPage& w = *this;
    auto* layout = makeChild<QVBoxLayout>(w.tabPage4);
    compact(layout, 6, 6, 6, 6, 0);
    makeNamed(MEMBER(logTextBox), w.tabPage4);
    w.logTextBox->setReadOnly(true);
    w.logTextBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.logTextBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this many blocks the box drops its oldest line for each one appended, so a long session
    // doesn't grow it without end.
    w.logTextBox->setMaximumBlockCount(LOG_PAGE_LINES);
    if (logFile) {
        w.logTextBox->setToolTip(
            QStringLiteral("Shows the newest %1 lines. Every line is also written to %2 "
                           "(moved to .1, .2 ... at %3 MiB; %4 files kept).")
                .arg(LOG_PAGE_LINES)
                .arg(displayPath(logFile->path()))
                .arg(RotatingLogFile::DEFAULT_MAX_BYTES / (1024 * 1024))
                .arg(RotatingLogFile::DEFAULT_KEEP));
    } else {
        // A string_view need not end in a null, so its length goes along.
        const std::string_view why = RotatingLogFile::NO_DIRECTORY;
        w.logTextBox->setToolTip(QStringLiteral("Shows the newest %1 lines. No log file is kept: %2.")
                                     .arg(LOG_PAGE_LINES)
                                     .arg(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))));
    }
    layout->addWidget(w.logTextBox);
}

}  // namespace krv610h38configurator
