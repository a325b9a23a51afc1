// The real dialogs behind the window's dialog seam: Qt's file dialogs and
// message boxes, and the desktop's handler for opening a document.
#pragma once

#include "ui/DialogProvider.h"

namespace krv610h38configurator {

// A file filter in Qt's form: accepts Qt's own ("txt files (*.txt)") and the
// older "description|pattern|description|pattern" form, whose descriptions are
// what the user sees.
QString qtFileFilter(const QString& filter);

class QtDialogProvider : public DialogProvider {
public:
    QString askSaveFileName(QWidget* parent, const QString& filter) override;
    QString askOpenFileName(QWidget* parent, const QString& filter) override;
    SaveChoice askSaveFile(QWidget* parent, const QString& filters) override;
    void showMessage(QWidget* parent, const QString& text, const QString& caption, Icon icon) override;
    bool openUrl(const QUrl& url) override;
};

}  // namespace krv610h38configurator
