/*
 * Builds the console page on tabPage3 and connects its Send button. buildConsole creates the
 * controls and fills the pointers the page shares with its handlers, so it has to run before
 * wireConsole, which uses sendCommandButton. A click then goes to sendCommandButton_Click.
 */
#include "ui/ConsolePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/LayoutKit.h"

namespace krv610h38configurator {

using namespace layout;

namespace {

void buildPage(ConsolePage& w) {
    QWidget* page = w.tabPage3;
    auto* grid = makeChild<QGridLayout>(page);
    compact(grid, 8, 6, 8, 8, 4);

    heading(MEMBER(label8), page, QStringLiteral("Commands:"));
    label(MEMBER(label10), page, QStringLiteral("1) WRITE <REG_NUM_HEX> <VALUE HEX>"));
    label(MEMBER(label12), page, QStringLiteral("2) READ <REG_NUM_HEX>"));
    w.label10->setIndent(16);
    w.label12->setIndent(16);
    makeNamed(MEMBER(commandLogBox), page);
    w.commandLogBox->setReadOnly(true);
    w.commandLogBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    makeNamed(MEMBER(commandBox), page);
    makeNamed(MEMBER(sendCommandButton), page, QStringLiteral("Send"));

    grid->addWidget(w.label8, 0, 0, 1, 2);
    grid->addWidget(w.label10, 1, 0, 1, 2);
    grid->addWidget(w.label12, 2, 0, 1, 2);
    grid->addWidget(w.commandLogBox, 3, 0, 1, 2);
    grid->addWidget(w.commandBox, 4, 0);
    grid->addWidget(w.sendCommandButton, 4, 1);
    // Spare height goes to the log in row 3 and spare width to the command line in column 0, so
    // Send keeps its natural size.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
}

}  // namespace

void ConsolePage::buildConsole() { buildPage(*this); }

void ConsolePage::wireConsole() {
    QObject::connect(sendCommandButton, &QPushButton::clicked, &windowWidget(), [this] { sendCommandButton_Click(); });
}

}  // namespace krv610h38configurator
