// save and load: both chips to and from the window's configuration file.
#include <string>

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

const std::string CHANNELS_ENABLED_TEXT =
    "Cannot load configuration while channels are enabled. Disable all channels (on both devices) and try again.";

}  // namespace

void saveConfiguration(Runner& runner, const Invocation& call) {
    VardenRegisters first = runner.configuration(UNIT_1_ADDR);
    VardenRegisters second = runner.configuration(UNIT_2_ADDR);
    const std::string text = writeConfigurationText(first, second);
    if (const auto error = saveConfigurationFile(call.name, text)) fileFailure(call.name + ": " + *error);
}

void loadConfiguration(Runner& runner, const Invocation& call) {
    const ReadResult file = readConfigurationFile(call.name);
    if (!file.contents) fileFailure(call.name + ": " + file.error);
    const VardenRegisters first = runner.configuration(UNIT_1_ADDR);
    const VardenRegisters second = runner.configuration(UNIT_2_ADDR);
    const LoadResult result = prepareConfigurationLoad(*file.contents, first, second);
    switch (result.outcome) {
    case LoadOutcome::ChannelsEnabled:
        board(CHANNELS_ENABLED_TEXT);
    case LoadOutcome::WrongFormat:
        fileFailure(call.name + ": File is in wrong format.");
    case LoadOutcome::ParseError:
        fileFailure(call.name + ": Parse Error! (" + result.detail + ")");
    case LoadOutcome::Loaded:
        break;
    }
    // Nothing is sent before the whole file has parsed, so a bad file changes neither chip.
    VardenConfiguration image1(UNIT_1_ADDR);
    image1.assignRegisters(result.first);
    VardenConfiguration image2(UNIT_2_ADDR);
    image2.assignRegisters(result.second);
    // Both are written even when the first is refused, as the window does.
    const bool firstWritten = !runner.session().writeImage(image1);
    const bool secondWritten = !runner.session().writeImage(image2);
    if (!firstWritten || !secondWritten)
        board("the bridge refused register writes; the chips may not hold " + call.name);
}

}  // namespace krvctl
