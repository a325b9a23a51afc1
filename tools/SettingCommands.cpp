// status, get and set: a chip's switch state, LEDs and settings in the
// words the settings page uses, through the setting table in model/.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/RegisterMap.h"
#include "model/SettingNames.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// Turns one register image into the JSON that both forms of status are printed from. Channel n is
// bit n-1 of enable, so an enable of 0b0101 gives channels 1 and 3 on, 2 and 4 off. The chip
// number comes from the image's own address.
json chipStatus(const VardenRegisters& image) {
    json channels = json::object();
    for (int n = 1; n <= 4; ++n) channels[std::to_string(n)] = ((image.enable >> (n - 1)) & 1u) != 0;
    json leds = json::object();
    for (int n = 1; n <= 8; ++n) {
        // Four LEDs share a register: 1 to 4 are bits 0 to 3 of led1, and 5 to 8 are bits 0 to 3
        // of led2. LED 6 is read from led2 at bit (6-1)%4 = 1, so a led2 of 0b0010 shows it alone
        // as on among 5 to 8.
        const uint8_t bits = n <= 4 ? image.led1 : image.led2;
        leds[std::to_string(n)] = ((bits >> ((n - 1) % 4)) & 1u) != 0;
    }
    json settings = json::object();
    for (const SettingField& field : SETTING_FIELDS) {
        const RegisterInfo* info = findRegister(field.registerAddress);
        if (!info) continue;
        // info->field is a pointer to member: the setting's register address picks the byte of the
        // image, and settingValueText() takes the setting's own text out of it.
        settings[std::string(settingName(field))] = settingValueText(field, image.*info->field);
    }
    return json{{"chip", image.address}, {"channels", channels}, {"leds", leds}, {"settings", settings}};
}

const SettingField& settingOrUsage(const std::string& name) {
    const SettingField* field = findSettingByName(name);
    if (!field) usage("unknown setting \"" + name + "\" (krvctl get --help lists them)");
    return *field;
}

}  // namespace

std::string settingsHelp() {
    std::string text = "Settings and their values:\n";
    // The help walks the same table as status, so a setting added there is listed with its choices
    // without a change here.
    for (const SettingField& field : SETTING_FIELDS) {
        text += "  " + std::string(settingName(field)) + ": " + join(settingValueChoices(field), " | ");
        if (settingLockedWhileChannelsOn(field)) text += "  (locked while a channel is on)";
        text += "\n";
    }
    return text;
}

std::string exampleAndSettingsFooter(const Command& command) {
    return exampleFooter(command) + "\n\n" + settingsHelp();
}

void showStatus(Runner& runner, const Invocation& call) {
    std::ostream& out = runner.out();
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    json all = json::array();
    // Every chip is read before anything is printed, so a failed read on the second chip leaves no
    // half status behind.
    for (const uint8_t chip : chips) all.push_back(chipStatus(runner.configuration(chip)));
    if (runner.globals().json) {
        runner.print(oneOrAll(all));
        return;
    }
    for (const json& status : all) {
        out << "chip " << status["chip"].get<int>() << '\n';
        auto onOff = [&](const json& items) {
            std::string line;
            for (const auto& [key, value] : items.items()) line += " " + key + "=" + (value.get<bool>() ? "on" : "off");
            return line;
        };
        out << "  channels:" << onOff(status["channels"]) << '\n';
        out << "  leds:" << onOff(status["leds"]) << '\n';
        for (const auto& [key, value] : status["settings"].items())
            out << "  " << key << ": " << value.get<std::string>() << '\n';
    }
}

void showSetting(Runner& runner, const Invocation& call) {
    const bool asJson = runner.globals().json;
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const SettingField& field = settingOrUsage(call.name);
    const RegisterInfo* info = findRegister(field.registerAddress);
    json all = json::array();
    for (const uint8_t chip : chips) {
        const VardenRegisters image = runner.configuration(chip);
        const std::string value = settingValueText(field, image.*info->field);
        all.push_back(json{{"chip", chip}, {"setting", call.name}, {"value", value}});
        // A single chip gives the bare value and several give a chip prefix. Text goes out chip by
        // chip, so a read that fails later comes after the earlier lines, while JSON is printed
        // only once all chips are read.
        if (!asJson) runner.out() << (chips.size() > 1 ? "chip " + std::to_string(chip) + ": " : "") << value << '\n';
    }
    if (asJson) runner.print(oneOrAll(all));
}

void changeSetting(Runner& runner, const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const SettingField& field = settingOrUsage(call.name);
    // The name and the value are checked before session() is first called, so a typo opens no
    // bridge and changes no chip. Chips are then written in turn: a refusal on the second leaves
    // the first changed.
    const std::optional<int> value = parseSettingValue(field, call.value);
    if (!value)
        usage("setting " + call.name + " takes one of: " + join(settingValueChoices(field), ", ") + "; not \"" +
              call.value + "\"");
    // Read-modify-write as the page does it: the other bits of the register
    // keep what the chip holds now; the board refuses a locked setting.
    for (const uint8_t chip : chips)
        runner.orFail(runner.session().changeSetting(chip, field, *value), "chip " + std::to_string(chip) + ": ");
}

}  // namespace krvctl
