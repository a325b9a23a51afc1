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

#include "link/CommandSet.h"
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
    // shows the previous chip's values.
    VardenConfiguration& image = getCurrentVardenConfig();
    const uint8_t newValue = image.modify([&](VardenRegisters& registers) {
        uint8_t& reg = registers.*(info->field);
        reg = applySetting(*field, reg, value);
        return reg;
    });

    if (field->alsoChanges) {
        const DependentRule& rule = *field->alsoChanges;
        const bool enabled = rule.enabledWhenChecked ? checked : !checked;
        for (std::string_view dependent : rule.controls) {
            if (dependent.empty()) continue;
            if (QWidget* widget = findChild<QWidget*>(objectNameOf(dependent))) widget->setEnabled(enabled);
        }
    }

    if (commManager)
        commands::send(*commManager, commands::writeRegister(image.getDeviceAddress(), field->registerAddress, newValue));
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

void ConfigurationGui::keepStateBox1_CheckedChanged() { settingControlChanged("keepStateBox1"); }
void ConfigurationGui::keepStateBox2_CheckedChanged() { settingControlChanged("keepStateBox2"); }
void ConfigurationGui::keepStateBox3_CheckedChanged() { settingControlChanged("keepStateBox3"); }
void ConfigurationGui::keepStateBox4_CheckedChanged() { settingControlChanged("keepStateBox4"); }
void ConfigurationGui::separateIlimBox_CheckedChanged() { settingControlChanged("separateIlimBox"); }
void ConfigurationGui::parallel12CheckBox_CheckedChanged() { settingControlChanged("parallel12CheckBox"); }
void ConfigurationGui::parallel34CheckBox_CheckedChanged() { settingControlChanged("parallel34CheckBox"); }
void ConfigurationGui::rcbCheckBox_CheckedChanged() { settingControlChanged("rcbCheckBox"); }
void ConfigurationGui::fsKeepBox_CheckedChanged() { settingControlChanged("fsKeepBox"); }
void ConfigurationGui::latchDisableBox_CheckedChanged() { settingControlChanged("latchDisableBox"); }
void ConfigurationGui::adcEnableBox_CheckedChanged() { settingControlChanged("adcEnableBox"); }
void ConfigurationGui::rc1Box_CheckedChanged() { settingControlChanged("rc1Box"); }
void ConfigurationGui::rc2Box_CheckedChanged() { settingControlChanged("rc2Box"); }
void ConfigurationGui::rc3Box_CheckedChanged() { settingControlChanged("rc3Box"); }
void ConfigurationGui::rc4Box_CheckedChanged() { settingControlChanged("rc4Box"); }
void ConfigurationGui::uvloMaskBox_CheckedChanged() { settingControlChanged("uvloMaskBox"); }
void ConfigurationGui::wbOnMaskBox_CheckedChanged() { settingControlChanged("wbOnMaskBox"); }
void ConfigurationGui::wbOffMaskBox_CheckedChanged() { settingControlChanged("wbOffMaskBox"); }
void ConfigurationGui::vsShortMaskBox_CheckedChanged() { settingControlChanged("vsShortMaskBox"); }
void ConfigurationGui::rcbMaskBox_CheckedChanged() { settingControlChanged("rcbMaskBox"); }
void ConfigurationGui::ilimMaskBox_CheckedChanged() { settingControlChanged("ilimMaskBox"); }
void ConfigurationGui::wdErrorMaskBox_CheckedChanged() { settingControlChanged("wdErrorMaskBox"); }
void ConfigurationGui::spiMaskBox_CheckedChanged() { settingControlChanged("spiMaskBox"); }
void ConfigurationGui::wbOffCh1_CheckedChanged() { settingControlChanged("wbOffCh1"); }
void ConfigurationGui::wbOffCh2_CheckedChanged() { settingControlChanged("wbOffCh2"); }
void ConfigurationGui::wbOffCh3_CheckedChanged() { settingControlChanged("wbOffCh3"); }
void ConfigurationGui::wbOffCh4_CheckedChanged() { settingControlChanged("wbOffCh4"); }
void ConfigurationGui::wbOnCh1_CheckedChanged() { settingControlChanged("wbOnCh1"); }
void ConfigurationGui::wbOnCh2_CheckedChanged() { settingControlChanged("wbOnCh2"); }
void ConfigurationGui::wbOnCh3_CheckedChanged() { settingControlChanged("wbOnCh3"); }
void ConfigurationGui::wbOnCh4_CheckedChanged() { settingControlChanged("wbOnCh4"); }
void ConfigurationGui::shtVsCh1_CheckedChanged() { settingControlChanged("shtVsCh1"); }
void ConfigurationGui::shtVsCh2_CheckedChanged() { settingControlChanged("shtVsCh2"); }
void ConfigurationGui::shtVsCh3_CheckedChanged() { settingControlChanged("shtVsCh3"); }
void ConfigurationGui::shtVsCh4_CheckedChanged() { settingControlChanged("shtVsCh4"); }
void ConfigurationGui::curDisBox1_CheckedChanged() { settingControlChanged("curDisBox1"); }
void ConfigurationGui::curDisBox2_CheckedChanged() { settingControlChanged("curDisBox2"); }
void ConfigurationGui::curDisBox3_CheckedChanged() { settingControlChanged("curDisBox3"); }
void ConfigurationGui::curDisBox4_CheckedChanged() { settingControlChanged("curDisBox4"); }
void ConfigurationGui::tsnsDisBox1_CheckedChanged() { settingControlChanged("tsnsDisBox1"); }
void ConfigurationGui::tsnsDisBox2_CheckedChanged() { settingControlChanged("tsnsDisBox2"); }
void ConfigurationGui::tsnsDisBox3_CheckedChanged() { settingControlChanged("tsnsDisBox3"); }
void ConfigurationGui::tsnsDisBox4_CheckedChanged() { settingControlChanged("tsnsDisBox4"); }
void ConfigurationGui::voutDisBox1_CheckedChanged() { settingControlChanged("voutDisBox1"); }
void ConfigurationGui::voutDisBox2_CheckedChanged() { settingControlChanged("voutDisBox2"); }
void ConfigurationGui::voutDisBox3_CheckedChanged() { settingControlChanged("voutDisBox3"); }
void ConfigurationGui::voutDisBox4_CheckedChanged() { settingControlChanged("voutDisBox4"); }
void ConfigurationGui::adcInVoltageEnableBox_CheckedChanged() { settingControlChanged("adcInVoltageEnableBox"); }
void ConfigurationGui::adcCurEnableBox_CheckedChanged() { settingControlChanged("adcCurEnableBox"); }
void ConfigurationGui::adcOutVoltageEnableBox_CheckedChanged() { settingControlChanged("adcOutVoltageEnableBox"); }
void ConfigurationGui::adcTempEanableBox_CheckedChanged() { settingControlChanged("adcTempEanableBox"); }
void ConfigurationGui::wdEnableBox_CheckStateChanged() { settingControlChanged("wdEnableBox"); }
void ConfigurationGui::latchRadioButton_CheckedChanged() { settingControlChanged("latchRadioButton"); }
void ConfigurationGui::less800mABox_CheckedChanged() { settingControlChanged("less800mABox"); }
void ConfigurationGui::chan12CurrentLimitBox_SelectedIndexChanged() { settingControlChanged("chan12CurrentLimitBox"); }
void ConfigurationGui::chan12DurationBox_SelectedIndexChanged() { settingControlChanged("chan12DurationBox"); }
void ConfigurationGui::chan34CurrentLimitBox_SelectedIndexChanged() { settingControlChanged("chan34CurrentLimitBox"); }
void ConfigurationGui::chan34DurationBox_SelectedIndexChanged() { settingControlChanged("chan34DurationBox"); }
void ConfigurationGui::inrushLimitBox_SelectedIndexChanged() { settingControlChanged("inrushLimitBox"); }
void ConfigurationGui::ilimBehaviorBox_SelectedIndexChanged() { settingControlChanged("ilimBehaviorBox"); }
void ConfigurationGui::wbOnThreshBox_SelectedIndexChanged() { settingControlChanged("wbOnThreshBox"); }
void ConfigurationGui::wbOffCurrrentBox_SelectedIndexChanged() { settingControlChanged("wbOffCurrrentBox"); }
void ConfigurationGui::wdTimeoutDurationBox_SelectedIndexChanged() { settingControlChanged("wdTimeoutDurationBox"); }
void ConfigurationGui::wbBlankBox_SelectedIndexChanged() { settingControlChanged("wbBlankBox"); }

}  // namespace krv610h38configurator
