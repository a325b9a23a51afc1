// The window's dialogs, message boxes and the desktop's URL handler behind one
// seam, so that tests drive the file menu and the help menu without a modal dialog.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

class DialogProvider {
public:
    enum class Icon { Information, Warning, Error };

    // A save dialog's answer where the file type is chosen by its filter.
    struct SaveChoice {
        QString path;     // empty when the user cancelled
        QString filter;   // the filter chosen, as offered
    };

    virtual ~DialogProvider() = default;
    // The chosen path, or an empty string when the user cancelled.
    virtual QString askSaveFileName(QWidget* parent, const QString& filter) = 0;
    virtual QString askOpenFileName(QWidget* parent, const QString& filter) = 0;
    // A save dialog offering several filters in Qt's form ("Text files
    // (*.txt);;CSV files (*.csv)"). Without a dialog of its own to ask, a
    // provider takes the first filter.
    virtual SaveChoice askSaveFile(QWidget* parent, const QString& filters) {
        return {askSaveFileName(parent, filters), filters.section(QStringLiteral(";;"), 0, 0)};
    }
    // A message box with an OK button: text is the message, caption the title.
    virtual void showMessage(QWidget* parent, const QString& text, const QString& caption, Icon icon) = 0;
    // Opens a document with the desktop's default handler; false when none could.
    virtual bool openUrl(const QUrl& url) = 0;
};
