// agent where no MQTT client library is built in (the Windows build): the
// command is there, and says why it cannot run.
#include "tools/CommandError.h"
#include "tools/Handlers.h"

namespace krvctl {

std::string agentFooter(const Command& command) { return exampleFooter(command); }

void runAgent(Runner&, const Invocation&) { board("this krvctl was built without an MQTT client; agent is not available"); }

}  // namespace krvctl
