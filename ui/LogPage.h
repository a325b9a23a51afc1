// The "Log" page: the newest lines of the operator log.
#pragma once

#include "platform/RotatingLogFile.h"
#include "ui/WindowFrame.h"

class QPlainTextEdit;

namespace krv610h38configurator {

class LogPage : public virtual WindowFrame {
public:
    // The page keeps this many of the newest lines; the log file keeps them all.
    static constexpr int LOG_PAGE_LINES = 50000;

    QPlainTextEdit* logTextBox = nullptr;

protected:
    // Not defaulted: that one would be deleted, the frame having no default
    // constructor (the window makes the frame).
    LogPage() {}
    ~LogPage() override = default;

    // Into tabPage4; its tooltip says where every line goes (logFile, or null: nowhere).
    void buildLog(const RotatingLogFile* logFile);
};

}  // namespace krv610h38configurator
