// Channel and LED switching on the "Command Center" page, and the channel
// lock that keeps the settings which must not change under load out of reach
// while a channel of the selected chip is on.
#include "app/ConfigurationGui.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QString>

#include "model/RegisterMap.h"
#include "model/SettingFields.h"
#include "model/TextFormat.h"
#include "ui/CheckedListBox.h"

namespace krv610h38configurator {

namespace {

// The list's state as a bit mask over the items [first, first + 4), with the
// item being changed taking its announced state: the list itself still shows
// the old one while the notification runs.
uint8_t maskFromItems(const CheckedListBox& list, int first, int changedIndex, bool newChecked) {
    uint8_t mask = 0;
    for (int bit = 0; bit < 4; ++bit) {
        const int item = first + bit;
        if (item >= list.count()) break;
        const bool checked = item == changedIndex ? newChecked : list.isItemChecked(item);
        if (checked) mask = static_cast<uint8_t>(mask | (1u << bit));
    }
    return mask;
}

bool allItemsChecked(const CheckedListBox& list, int changedIndex, bool newChecked) {
    for (int item = 0; item < list.count(); ++item) {
        const bool checked = item == changedIndex ? newChecked : list.isItemChecked(item);
        if (!checked) return false;
    }
    return true;
}

}  // namespace

void ConfigurationGui::checkedListBox1_ItemCheck(int index, bool newChecked) {
    // The chip follows the selector itself, so an edit made before the new
    // chip's answer arrives already goes to the chip the operator chose.
    const uint8_t address = deviceSelectorCombo->currentIndex() == 0 ? UNIT_1_ADDR : UNIT_2_ADDR;
    updateEnable(address, index, newChecked);
}

void ConfigurationGui::updateEnable(uint8_t addr, int index, bool newChecked) {
    if (dontRunEvents) return;

    const uint8_t enableBits = maskFromItems(*chanEnableBoxGroup, 0, index, newChecked);

    dontRunEvents = true;
    toggleAllChannelsBox->setChecked(allItemsChecked(*chanEnableBoxGroup, index, newChecked));
    dontRunEvents = false;

    board->switchChannels(addr, enableBits);
    applyChannelLock(enableBits);
}

void ConfigurationGui::toggleAllChannelsBox_CheckedChanged() {
    if (dontRunEvents) return;
    const bool state = toggleAllChannelsBox->isChecked();
    const int last = chanEnableBoxGroup->count() - 1;
    if (last < 0) return;

    dontRunEvents = true;
    for (int item = 0; item < last; ++item) chanEnableBoxGroup->setItemChecked(item, state);
    dontRunEvents = false;

    // The last item goes through the item-check handling exactly once, even
    // when it already shows the state, so the whole list leaves in one command.
    checkedListBox1_ItemCheck(last, state);

    dontRunEvents = true;
    chanEnableBoxGroup->setItemChecked(last, state);
    dontRunEvents = false;
}

void ConfigurationGui::ledToggleBoxGroup_ItemCheck(int index, bool newChecked) {
    if (dontRunEvents) return;

    VardenConfiguration& image = getCurrentVardenConfig();
    const uint8_t address = image.getDeviceAddress();
    const uint8_t led1to4 = maskFromItems(*ledToggleBoxGroup, 0, index, newChecked);
    const uint8_t led5to8 = maskFromItems(*ledToggleBoxGroup, 4, index, newChecked);

    dontRunEvents = true;
    toggleAllLEDChannelsBox->setChecked(allItemsChecked(*ledToggleBoxGroup, index, newChecked));
    dontRunEvents = false;

    board->switchLeds(address, led1to4, led5to8);
}

void ConfigurationGui::toggleAllLEDChannelsBox_CheckedChanged() {
    if (dontRunEvents) return;
    const bool state = toggleAllLEDChannelsBox->isChecked();
    const int last = ledToggleBoxGroup->count() - 1;
    if (last < 0) return;

    dontRunEvents = true;
    for (int item = 0; item < last; ++item) ledToggleBoxGroup->setItemChecked(item, state);
    dontRunEvents = false;

    ledToggleBoxGroup_ItemCheck(last, state);

    dontRunEvents = true;
    ledToggleBoxGroup->setItemChecked(last, state);
    dontRunEvents = false;
}

void ConfigurationGui::applyChannelLock(uint8_t enable) {
    const bool unlocked = !anyChannelOn(enable);
    for (std::string_view name : CHANNEL_LOCK_CONTROLS) {
        if (QWidget* control = findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))))
            control->setEnabled(unlocked);
    }
    if (loadConfigMenuItem) loadConfigMenuItem->setEnabled(unlocked);
}

}  // namespace krv610h38configurator
