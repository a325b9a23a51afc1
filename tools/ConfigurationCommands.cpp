// save and load: both chips to and from the window's configuration file.
#include <string>

#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

void saveConfiguration(Runner& runner, const Invocation& call) {
    runner.orFail(runner.session().saveConfiguration(call.name));
}

void loadConfiguration(Runner& runner, const Invocation& call) {
    runner.orFail(runner.session().loadConfiguration(call.name));
}

}  // namespace krvctl
