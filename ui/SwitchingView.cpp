// Channel and LED switching on the "Command Center" page, and the lists'
// refresh from an image.
#include "ui/CommandCenterPage.h"

#include <QCheckBox>
#include <QString>

#include "model/SwitchState.h"
#include "ui/CheckedListBox.h"

namespace krv610h38configurator {

namespace {

// The list's state as a bit mask over the items [first, first + 4), with the
// item being changed taking its announced state (the list itself still shows
// the old one while the notification runs), by the rule every front end
// switches with.
uint8_t maskFromItems(const CheckedListBox& list, int first, int changedIndex, bool newChecked) {
    uint8_t shown = 0;
    for (int bit = 0; bit < 4 && first + bit < list.count(); ++bit)
        if (list.isItemChecked(first + bit)) shown = static_cast<uint8_t>(shown | (1u << bit));
    const int changedBit = changedIndex - first;
    if (changedBit < 0 || changedBit >= 4 || changedIndex >= list.count()) return shown;
    return switchedState(shown, static_cast<uint8_t>(1u << changedBit), newChecked);
}

bool allItemsChecked(const CheckedListBox& list, int changedIndex, bool newChecked) {
    for (int item = 0; item < list.count(); ++item) {
        const bool checked = item == changedIndex ? newChecked : list.isItemChecked(item);
        if (!checked) return false;
    }
    return true;
}

}  // namespace

void CommandCenterPage::checkedListBox1_ItemCheck(int index, bool newChecked) {
    // The chip follows the selector itself, so an edit made before the new
    // chip's answer arrives already goes to the chip the operator chose.
    updateEnable(chipOfSelector(), index, newChecked);
}

void CommandCenterPage::updateEnable(uint8_t addr, int index, bool newChecked) {
    if (dontRunEvents) return;

    const uint8_t enableBits = maskFromItems(*chanEnableBoxGroup, 0, index, newChecked);

    dontRunEvents = true;
    toggleAllChannelsBox->setChecked(allItemsChecked(*chanEnableBoxGroup, index, newChecked));
    dontRunEvents = false;

    board->switchChannels(addr, enableBits);
    applyChannelLock(enableBits);
}

void CommandCenterPage::toggleAllChannelsBox_CheckedChanged() {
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

void CommandCenterPage::ledToggleBoxGroup_ItemCheck(int index, bool newChecked) {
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

void CommandCenterPage::toggleAllLEDChannelsBox_CheckedChanged() {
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

void CommandCenterPage::showSwitchState(const VardenRegisters& image) {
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
}

}  // namespace krv610h38configurator
