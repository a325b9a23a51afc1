/*
 * Runs Qt's file and message dialogs modally and hands back plain answers, an empty name standing
 * for a cancelled dialog. The single-filter calls pass their filter through qtFileFilter, while
 * askSaveFile takes Qt's form as it is and also returns the filter chosen. Both save dialogs take
 * from suffixOf the extension added to a name typed without one.
 */
#include "ui/QtDialogProvider.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace krv610h38configurator {

// "Text files (*.txt)|*.txt|All files (*)|*" becomes "Text files (*.txt);;All files (*)": parts 0
// and 2 are kept and the patterns dropped, so a description must hold its own pattern in brackets.
QString qtFileFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|'))) return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList descriptions;
    for (qsizetype i = 0; i < parts.size(); i += 2) descriptions << parts[i];
    return descriptions.join(QStringLiteral(";;"));
}

namespace {

// The extension of a filter's first pattern: "txt" for "Text files (*.txt)".
QString suffixOf(const QString& filter) {
    // "All files (*)" has no match and gives an empty suffix, which leaves names as typed.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QString QtDialogProvider::askSaveFileName(QWidget* parent, const QString& filter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFileFilter(filter));
    // A name typed without an extension gets the filter's, as "name" → "name.txt".
    if (const QString suffix = suffixOf(filter); !suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

DialogProvider::SaveChoice QtDialogProvider::askSaveFile(QWidget* parent, const QString& filters) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filters);
    // A name typed without an extension gets the chosen filter's.
    dialog.setDefaultSuffix(suffixOf(filters));
    // Choosing "All files (*)" clears the suffix again. The lambda may hold the dialog by
    // reference, as the connection ends with it.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& chosen) { dialog.setDefaultSuffix(suffixOf(chosen)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

QString QtDialogProvider::askOpenFileName(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), qtFileFilter(filter));
}

void QtDialogProvider::showMessage(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    switch (icon) {
    case Icon::Information: boxIcon = QMessageBox::Information; break;
    case Icon::Warning: boxIcon = QMessageBox::Warning; break;
    case Icon::Error: boxIcon = QMessageBox::Critical; break;
    }
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogProvider::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace krv610h38configurator
