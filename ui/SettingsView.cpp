// The "Device Settings" page: every control edits one bit field of one
// register of the selected chip, as the rows of SETTING_FIELDS say, and the
// refresh shows an image in those controls and in the switching lists.
#include "app/ConfigurationGui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QString>
#include <QThread>

#include "model/RegisterMap.h"
#include "model/SettingFields.h"
#include "ui/CheckedListBox.h"

namespace krv610h38configurator {

namespace {

QString objectNameOf(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Of each radio pair only one button has a row; the refresh checks the partner
// when the bit says so, which unchecks the row's button in their group.
std::string_view radioPartner(std::string_view name) {
    if (name == "latchRadioButton") return "retryRadioButton";
    if (name == "less800mABox") return "greater800mABox";
    return {};
}

}  // namespace

void ConfigurationGui::settingControlChanged(std::string_view controlName) {
    if (dontRunEvents) return;

    const SettingField* field = findSettingField(controlName);
    const RegisterInfo* info = field ? findRegister(field->registerAddress) : nullptr;
    if (!info) return;
    QWidget* control = findChild<QWidget*>(objectNameOf(controlName));

    int value = 0;
    bool checked = false;
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        value = combo->currentIndex();
        // An emptied selection stands for no code at all; writing it would
        // put a made-up value into the chip.
        if (value < 0) return;
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        checked = button->isChecked();
        value = checked ? 1 : 0;
    } else {
        return;
    }

    // The image and the chip are those selected now, even when the page still
    // shows the previous chip's values. The write follows the enabled states.
    const auto edit = [&](uint8_t reg) { return applySetting(*field, reg, value); };

    if (field->alsoChanges) {
        const DependentRule& rule = *field->alsoChanges;
        const bool enabled = rule.enabledWhenChecked ? checked : !checked;
        for (std::string_view dependent : rule.controls) {
            if (dependent.empty()) continue;
            if (QWidget* widget = findChild<QWidget*>(objectNameOf(dependent))) widget->setEnabled(enabled);
        }
    }

    board->editRegister(field->registerAddress, edit);
}

void ConfigurationGui::updateGuiFromConfig(bool updateDevice) {
    if (QThread::currentThread() != thread()) {
        const UpdateConfigCallback refresh = [this](bool update) { updateGuiFromConfig(update); };
        runOnWindowThread([&] { refresh(updateDevice); });
        return;
    }

    const bool savedGuard = dontRunEvents;
    dontRunEvents = updateDevice;

    const VardenRegisters image = getCurrentVardenConfig().snapshot();

    for (int item = 0; item < chanEnableBoxGroup->count() && item < 4; ++item)
        chanEnableBoxGroup->setItemChecked(item, (image.enable >> item) & 1u);
    for (int item = 0; item < ledToggleBoxGroup->count() && item < 8; ++item) {
        const uint8_t bits = item < 4 ? image.led1 : image.led2;
        ledToggleBoxGroup->setItemChecked(item, (bits >> (item % 4)) & 1u);
    }
    for (CheckedListBox* list : {chanEnableBoxGroup, ledToggleBoxGroup}) {
        list->clearSelection();
        list->setCurrentRow(-1);
    }
    toggleAllChannelsBox->setChecked((image.enable & 0x0F) == 0x0F);
    toggleAllLEDChannelsBox->setChecked((image.led1 & 0x0F) == 0x0F && (image.led2 & 0x0F) == 0x0F);

    for (const SettingField& field : SETTING_FIELDS) {
        const RegisterInfo* info = findRegister(field.registerAddress);
        QWidget* control = findChild<QWidget*>(objectNameOf(field.controlName));
        if (!info || !control) continue;
        const int shown = settingFromRegister(field, image.*(info->field));

        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(shown);
        } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            const std::string_view partnerName = radioPartner(field.controlName);
            QRadioButton* partner =
                partnerName.empty() ? nullptr : findChild<QRadioButton*>(objectNameOf(partnerName));
            if (shown != 0 || !partner)
                radio->setChecked(shown != 0);
            else
                partner->setChecked(true);
        } else if (auto* box = qobject_cast<QAbstractButton*>(control)) {
            box->setChecked(shown != 0);
        }
    }

    // Of the enabled-state rules only the watchdog state keep is shown here;
    // the controls behind the other two are governed by the lock just below.
    if (const SettingField* keep = findSettingField("fsKeepBox"); keep && keep->alsoChanges) {
        const bool checked = fsKeepBox->isChecked();
        const bool enabled = keep->alsoChanges->enabledWhenChecked ? checked : !checked;
        for (std::string_view dependent : keep->alsoChanges->controls) {
            if (dependent.empty()) continue;
            if (QWidget* widget = findChild<QWidget*>(objectNameOf(dependent))) widget->setEnabled(enabled);
        }
    }

    // From the same snapshot as the lists, so the lock matches what they show.
    applyChannelLock(image.enable);
    dontRunEvents = savedGuard;
}


}  // namespace krv610h38configurator
