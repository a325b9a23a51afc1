// The register map's "Edit Field...": one bit field of a writable register
// changed without working out the byte. It offers each field of the register,
// with the editor the field asks for: a check box for a one-bit field, its
// named values where the tables name them, a number otherwise. Opened with
// open(), so nothing waits on it; the map writes the register once it is
// accepted, from the image as it is then.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "model/RegisterLayout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace krv610h38configurator {

class FieldEditDialog : public QDialog {
    Q_OBJECT

public:
    // fields: the register's, lowest first; registerValue: what the map shows now.
    FieldEditDialog(const QString& registerText, std::vector<BitField> fields, uint8_t registerValue, QWidget* parent);

    // The field chosen (nullptr when none is) and the value its editor holds.
    int fieldIndex() const;
    const BitField* chosenField() const;
    unsigned fieldValue() const;

    QComboBox* fieldBox() const { return fieldChoice; }
    QCheckBox* checkBox() const { return bitBox; }
    QComboBox* valueBox() const { return namedValues; }
    QSpinBox* numberBox() const { return number; }
    QLabel* previewLabel() const { return preview; }

private:
    // The chosen field's editor, holding the field's value in the register now.
    void showEditorFor(int index);
    void updatePreview();

    std::vector<BitField> fields;
    uint8_t registerValue = 0;
    QComboBox* fieldChoice = nullptr;
    QCheckBox* bitBox = nullptr;
    QComboBox* namedValues = nullptr;
    QSpinBox* number = nullptr;
    QLabel* preview = nullptr;
};

}  // namespace krv610h38configurator
