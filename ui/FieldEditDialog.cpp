/*
 * Lets the user pick one bit field of a register byte and set its value, with a preview of the
 * resulting byte. Choosing a field runs showEditorFor, which loads and shows the one editor that
 * suits it; each later edit runs updatePreview, which reads the value back through fieldValue. The
 * dialog writes nothing itself: registerValue keeps the byte given at construction, and the caller
 * reads the choice after acceptance.
 */
#include "ui/FieldEditDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/RegisterWords.h"

namespace krv610h38configurator {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
// A view need not end in a zero byte, so its length is passed along.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Passes the parent as the last constructor argument, as Qt's widgets expect. Given a layout type,
// this also installs it as the parent's layout.
template <typename T, typename... Args>
T* makeChild(QWidget* parent, Args&&... args) {
    auto widget = std::make_unique<T>(std::forward<Args>(args)..., parent);
    return widget.release();   // owned by its parent from here on
}

}  // namespace

// The parameter is called fieldsIn so that the body reads the member fields and not the vector
// that has just been moved from.
FieldEditDialog::FieldEditDialog(const QString& registerText, std::vector<BitField> fieldsIn, uint8_t value,
                                 QWidget* parent)
    : QDialog(parent), fields(std::move(fieldsIn)), registerValue(value) {
    setObjectName(QStringLiteral("fieldEditDialog"));
    setWindowTitle(QStringLiteral("Edit Field"));
    // Closing must not delete the dialog, since the chosen field and value are still read from it
    // after it is accepted.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = makeChild<QVBoxLayout>(this);
    auto* heading = makeChild<QLabel>(this, registerText);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto form = std::make_unique<QFormLayout>();
    fieldChoice = makeChild<QComboBox>(this);
    fieldChoice->setObjectName(QStringLiteral("fieldBox"));
    // Items are added in the order of fields, so the combo index is also the index into that
    // vector; chosenField and showEditorFor depend on this.
    for (const BitField& field : fields) fieldChoice->addItem(text(bitRangeText(field) + " " + field.name));
    form->addRow(QStringLiteral("Field:"), fieldChoice);

    // One editor of each kind; only the chosen field's shows.
    bitBox = makeChild<QCheckBox>(this);
    bitBox->setObjectName(QStringLiteral("fieldCheckBox"));
    namedValues = makeChild<QComboBox>(this);
    namedValues->setObjectName(QStringLiteral("fieldValueBox"));
    number = makeChild<QSpinBox>(this);
    number->setObjectName(QStringLiteral("fieldNumberBox"));
    // Together with the prefix, a value of 10 is shown as 0xa.
    number->setDisplayIntegerBase(16);
    number->setPrefix(QStringLiteral("0x"));
    auto editors = std::make_unique<QVBoxLayout>();
    editors->setContentsMargins(0, 0, 0, 0);
    editors->addWidget(bitBox);
    editors->addWidget(namedValues);
    editors->addWidget(number);
    form->addRow(QStringLiteral("Value:"), editors.release());
    layout->addLayout(form.release());

    preview = makeChild<QLabel>(this);
    preview->setObjectName(QStringLiteral("fieldPreviewLabel"));
    layout->addWidget(preview);

    auto* buttons = makeChild<QDialogButtonBox>(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Write"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(fieldChoice, &QComboBox::currentIndexChanged, this, &FieldEditDialog::showEditorFor);
    connect(bitBox, &QCheckBox::toggled, this, &FieldEditDialog::updatePreview);
    connect(namedValues, &QComboBox::currentIndexChanged, this, &FieldEditDialog::updatePreview);
    connect(number, &QSpinBox::valueChanged, this, &FieldEditDialog::updatePreview);
    // The first item became current while the list was filled, before the signal was connected, so
    // the first editor has to be shown by hand.
    showEditorFor(fieldChoice->currentIndex());
}

int FieldEditDialog::fieldIndex() const { return fieldChoice->currentIndex(); }

// With an empty field list the combo index is -1, and the result is nullptr.
const BitField* FieldEditDialog::chosenField() const {
    const int index = fieldIndex();
    if (index < 0 || index >= static_cast<int>(fields.size())) return nullptr;
    return &fields[static_cast<size_t>(index)];
}

// Tests the kinds of field in the same order as showEditorFor: named values, then one bit, then
// number. Both must change together, or the value would come from a hidden editor.
unsigned FieldEditDialog::fieldValue() const {
    const BitField* chosen = chosenField();
    if (chosen == nullptr) return 0;
    const BitField& field = *chosen;
    if (!field.codeTexts.empty()) return static_cast<unsigned>(std::max(namedValues->currentData().toInt(), 0));
    // A tick stands for the field's meaning and not for a raw 1, so the code is worked out from
    // the field.
    if (field.width == 1) return oneBitFieldCode(field, bitBox->isChecked());
    return static_cast<unsigned>(number->value());
}

void FieldEditDialog::showEditorFor(int index) {
    const bool valid = index >= 0 && index < static_cast<int>(fields.size());
    bitBox->hide();
    namedValues->hide();
    number->hide();
    if (!valid) {
        updatePreview();
        return;
    }
    const BitField& field = fields[static_cast<size_t>(index)];
    // The leading :: is needed because the member function fieldValue hides the free function of
    // the same name.
    const uint8_t now = ::fieldValue(field, registerValue);
    // The editors' own signals would update the preview half-way through.
    const QSignalBlocker blockBit(bitBox);
    const QSignalBlocker blockNamed(namedValues);
    const QSignalBlocker blockNumber(number);
    if (!field.codeTexts.empty()) {
        namedValues->clear();
        // Stops at whichever ends first, the texts or the field's range: with a maximum of 3, only
        // codes 0 to 3 are offered. Each item carries its code as data, which fieldValue reads
        // back.
        for (size_t code = 0; code < field.codeTexts.size() && code <= fieldMaximum(field); ++code)
            namedValues->addItem(text(field.codeTexts[code]), static_cast<int>(code));
        namedValues->setCurrentIndex(namedValues->findData(static_cast<int>(now)));
        namedValues->show();
    } else if (field.width == 1) {
        // Checked means what the field's name says is in force: a _DIS bit is checked when clear.
        bitBox->setText(text(field.name + ": " + std::string(field.setText)));
        bitBox->setChecked(fieldReadsSet(field, registerValue));
        bitBox->show();
    } else {
        // The range goes first because setValue clamps to the current one: after a field with a
        // maximum of 7, a value of 12 would turn into 7.
        number->setRange(0, static_cast<int>(fieldMaximum(field)));
        number->setValue(now);
        number->show();
    }
    // The editors' signals are still blocked here, so the preview has to be refreshed explicitly.
    updatePreview();
}

// Works out the whole byte from registerValue with only the chosen field replaced, and leaves
// registerValue unchanged. The preview is cleared when no field is chosen or withFieldValue
// returns no byte.
void FieldEditDialog::updatePreview() {
    const BitField* chosen = chosenField();
    const std::optional<uint8_t> after =
        chosen != nullptr ? withFieldValue(*chosen, registerValue, fieldValue()) : std::nullopt;
    if (!after) {
        preview->clear();
        return;
    }
    preview->setText(QStringLiteral("Register: %1 \u2192 %2 (%3)")
                         .arg(text(hexByteText(registerValue)), text(hexByteText(*after)), text(binaryByteText(*after))));
}

}  // namespace krv610h38configurator
