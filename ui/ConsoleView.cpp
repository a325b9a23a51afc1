// The "Console Writer" page: one typed line reads or writes one register of
// the selected chip straight through the bridge, bypassing the images. The
// command language lives in link/RegisterConsole; this page only carries out
// what it returns and prints the answers of register reads.
#include "ui/ConsolePage.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QThread>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>


namespace krv610h38configurator {

namespace {

// Said instead of a value when the bridge never flagged its answer ready:
// the buffer then holds whatever it held before, which is no register value.
const QString NO_ANSWER_LINE = QStringLiteral("Register read failed: no answer from the bridge");

}  // namespace

void ConsolePage::sendCommandButton_Click() {
    // The page is only reachable once the window has loaded, but a stray
    // click before that must not reach a link or an image that does not exist.
    board->runConsoleLine(commandBox->text().toStdString(), [this](const std::string& printed) {
        commandLogBox->appendPlainText(QString::fromStdString(printed));
    });
}

void ConsolePage::commandBox_KeyDown(QKeyEvent* event) {
    if (event == nullptr) return;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
    sendCommandButton_Click();
    // Taken, so the line edit neither beeps nor passes the key on.
    event->accept();
}

void ConsolePage::handleRawReadResponse(sHSSReceiveTransaction trans) {
    // The design's entry takes the answer as the link gives it; the board reads the value out.
    showRegisterValue(BoardController::registerValueOf(trans));
}

void ConsolePage::showRegisterValue(std::optional<uint8_t> value) {
    if (QThread::currentThread() != windowWidget().thread()) {
        // Waited for, so that the line is shown before the next command's.
        runOnWindowThread([&] { showRegisterValue(value); });
        return;
    }
    if (!value) {
        commandLogBox->appendPlainText(NO_ANSWER_LINE);
        return;
    }
    commandLogBox->appendPlainText(QString::fromStdString(BoardController::registerReadLine(*value)));
}

}  // namespace krv610h38configurator
