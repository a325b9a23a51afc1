// The configuration file parser on arbitrary file contents. A refused file
// leaves both images exactly as they were; a loaded file, saved again and
// loaded into other images, gives the same registers and the same text.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "config/ConfigurationFile.h"
#include "model/RegisterMap.h"

namespace {

// Images with a different value in every field, so a stray write shows.
VardenRegisters patterned(uint8_t address, uint8_t seed) {
    VardenRegisters image;
    uint8_t value = seed;
    for (const RegisterInfo& reg : REGISTER_MAP) image.*reg.field = value += 37;
    for (auto field : FAULT_BLOCK_FIELDS) image.*field = value += 41;
    image.address = address;
    return image;
}

bool sameRegisters(const VardenRegisters& a, const VardenRegisters& b) {
    for (const RegisterInfo& reg : REGISTER_MAP) {
        if (a.*reg.field != b.*reg.field) return false;
    }
    return true;
}

// What a file cannot carry: the address and the fault bytes stay the caller's.
bool sameNonRegisterFields(const VardenRegisters& a, const VardenRegisters& b) {
    if (a.address != b.address) return false;
    for (auto field : FAULT_BLOCK_FIELDS) {
        if (a.*field != b.*field) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const VardenRegisters first = patterned(0x02, 3);
    static const VardenRegisters second = patterned(0x05, 101);
    const std::string_view contents(reinterpret_cast<const char*>(data), size);

    const LoadResult result = parseConfigurationText(contents, first, second);
    if (result.outcome != LoadOutcome::Loaded) {
        FUZZ_CHECK(result.first == first && result.second == second, "a refused file changed an image");
        FUZZ_CHECK(!result.detail.empty(), "a refused file without a reason");
        return 0;
    }
    FUZZ_CHECK(sameNonRegisterFields(result.first, first) && sameNonRegisterFields(result.second, second),
               "a loaded file changed the address or fault bytes");

    const std::string saved = writeConfigurationText(result.first, result.second);
    static const VardenRegisters blank1 = patterned(0x02, 200);
    static const VardenRegisters blank2 = patterned(0x05, 77);
    const LoadResult again = parseConfigurationText(saved, blank1, blank2);
    FUZZ_CHECK(again.outcome == LoadOutcome::Loaded, "a saved file does not load");
    FUZZ_CHECK(sameRegisters(again.first, result.first) && sameRegisters(again.second, result.second),
               "a saved file loads back different registers");
    FUZZ_CHECK(writeConfigurationText(again.first, again.second) == saved, "saving the reloaded file differs");
    return 0;
}
