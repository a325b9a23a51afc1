// The "Device Settings" page: every control edits one bit field of one
// register of the selected chip, as the rows of the setting-field table say;
// the settings that must not change under load are locked while a channel is on.
#pragma once

#include <string_view>

#include "model/VardenConfiguration.h"
#include "ui/WindowFrame.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace krv610h38configurator {

class DeviceSettingsPage : public virtual WindowFrame {
public:
    // The one handler of every settings control (connected by walking the
    // setting-field table): read-modify-write of the control's register field
    // in the selected image, then one register write.
    void settingControlChanged(std::string_view controlName);
    // The controls as image says.
    void showSettings(const VardenRegisters& image);
    void applyChannelLock(uint8_t enable) override;

    // ---- Controls (objectName = member name) ----
    QGroupBox *groupBox4 = nullptr, *groupBox5 = nullptr, *groupBox6 = nullptr, *groupBox7 = nullptr;
    QLabel *label14 = nullptr, *label15 = nullptr, *label16 = nullptr, *label17 = nullptr,
           *label18 = nullptr, *label19 = nullptr, *label20 = nullptr, *label21 = nullptr,
           *label22 = nullptr, *label23 = nullptr, *label24 = nullptr, *label25 = nullptr,
           *label26 = nullptr, *label27 = nullptr, *label28 = nullptr, *label29 = nullptr,
           *label30 = nullptr, *label31 = nullptr, *label32 = nullptr, *label33 = nullptr,
           *label34 = nullptr, *label35 = nullptr, *label36 = nullptr, *label37 = nullptr,
           *label38 = nullptr, *label39 = nullptr, *label40 = nullptr, *label41 = nullptr,
           *label42 = nullptr, *label43 = nullptr, *label44 = nullptr, *label45 = nullptr;
    QComboBox *chan12CurrentLimitBox = nullptr, *chan12DurationBox = nullptr,
              *chan34CurrentLimitBox = nullptr, *chan34DurationBox = nullptr,
              *inrushLimitBox = nullptr, *ilimBehaviorBox = nullptr, *wbOnThreshBox = nullptr,
              *wbOffCurrrentBox = nullptr, *wdTimeoutDurationBox = nullptr, *wbBlankBox = nullptr;
    QCheckBox *keepStateBox1 = nullptr, *keepStateBox2 = nullptr, *keepStateBox3 = nullptr,
              *keepStateBox4 = nullptr, *separateIlimBox = nullptr, *parallel12CheckBox = nullptr,
              *parallel34CheckBox = nullptr, *rcbCheckBox = nullptr, *fsKeepBox = nullptr,
              *latchDisableBox = nullptr, *adcEnableBox = nullptr, *rc1Box = nullptr,
              *rc2Box = nullptr, *rc3Box = nullptr, *rc4Box = nullptr, *uvloMaskBox = nullptr,
              *wbOnMaskBox = nullptr, *wbOffMaskBox = nullptr, *vsShortMaskBox = nullptr,
              *rcbMaskBox = nullptr, *ilimMaskBox = nullptr, *wdErrorMaskBox = nullptr,
              *spiMaskBox = nullptr, *wbOffCh1 = nullptr, *wbOffCh2 = nullptr, *wbOffCh3 = nullptr,
              *wbOffCh4 = nullptr, *wbOnCh1 = nullptr, *wbOnCh2 = nullptr, *wbOnCh3 = nullptr,
              *wbOnCh4 = nullptr, *shtVsCh1 = nullptr, *shtVsCh2 = nullptr, *shtVsCh3 = nullptr,
              *shtVsCh4 = nullptr, *curDisBox1 = nullptr, *curDisBox2 = nullptr,
              *curDisBox3 = nullptr, *curDisBox4 = nullptr, *tsnsDisBox1 = nullptr,
              *tsnsDisBox2 = nullptr, *tsnsDisBox3 = nullptr, *tsnsDisBox4 = nullptr,
              *voutDisBox1 = nullptr, *voutDisBox2 = nullptr, *voutDisBox3 = nullptr,
              *voutDisBox4 = nullptr, *adcInVoltageEnableBox = nullptr, *adcCurEnableBox = nullptr,
              *adcOutVoltageEnableBox = nullptr, *adcTempEanableBox = nullptr,
              *wdEnableBox = nullptr;
    QRadioButton *latchRadioButton = nullptr, *less800mABox = nullptr, *retryRadioButton = nullptr,
                 *greater800mABox = nullptr;

protected:
    // Not defaulted: that one would be deleted, the frame having no default
    // constructor (the window makes the frame).
    DeviceSettingsPage() {}
    ~DeviceSettingsPage() override = default;

    // Into tabPage2, with each control's tooltip naming the bits it edits.
    void buildDeviceSettings();
    void wireDeviceSettings();
};

}  // namespace krv610h38configurator
