// The "Device Settings" page's handler and refresh, and the channel lock.
#include "ui/DeviceSettingsPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QString>
#include <QAction>

#include "model/RegisterMap.h"
#include "model/SettingFields.h"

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

void DeviceSettingsPage::settingControlChanged(std::string_view controlName) {
    if (dontRunEvents) return;

    const SettingField* field = findSettingField(controlName);
    const RegisterInfo* info = field ? findRegister(field->registerAddress) : nullptr;
    if (!info) return;
    QWidget* control = windowWidget().findChild<QWidget*>(objectNameOf(controlName));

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
            if (QWidget* widget = windowWidget().findChild<QWidget*>(objectNameOf(dependent))) widget->setEnabled(enabled);
        }
    }

    board->editRegister(field->registerAddress, edit);
}

void DeviceSettingsPage::showSettings(const VardenRegisters& image) {
    for (const SettingField& field : SETTING_FIELDS) {
        const RegisterInfo* info = findRegister(field.registerAddress);
        QWidget* control = windowWidget().findChild<QWidget*>(objectNameOf(field.controlName));
        if (!info || !control) continue;
        const int shown = settingFromRegister(field, image.*(info->field));

        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(shown);
        } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            const std::string_view partnerName = radioPartner(field.controlName);
            QRadioButton* partner =
                partnerName.empty() ? nullptr : windowWidget().findChild<QRadioButton*>(objectNameOf(partnerName));
            if (shown != 0 || !partner)
                radio->setChecked(shown != 0);
            else
                partner->setChecked(true);
        } else if (auto* box = qobject_cast<QAbstractButton*>(control)) {
            box->setChecked(shown != 0);
        }
    }

    // Of the enabled-state rules only the watchdog state keep is shown here;
    // the controls behind the other two are governed by the channel lock, which
    // the refresh applies after this.
    if (const SettingField* keep = findSettingField("fsKeepBox"); keep && keep->alsoChanges) {
        const bool checked = fsKeepBox->isChecked();
        const bool enabled = keep->alsoChanges->enabledWhenChecked ? checked : !checked;
        for (std::string_view dependent : keep->alsoChanges->controls) {
            if (dependent.empty()) continue;
            if (QWidget* widget = windowWidget().findChild<QWidget*>(objectNameOf(dependent))) widget->setEnabled(enabled);
        }
    }
}

void DeviceSettingsPage::applyChannelLock(uint8_t enable) {
    const bool unlocked = !anyChannelOn(enable);
    for (std::string_view name : CHANNEL_LOCK_CONTROLS) {
        if (QWidget* control = windowWidget().findChild<QWidget*>(objectNameOf(name))) control->setEnabled(unlocked);
    }
    if (loadConfigMenuItem) loadConfigMenuItem->setEnabled(unlocked);
}

}  // namespace krv610h38configurator
