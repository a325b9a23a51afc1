#include "model/HSSFault.h"

#include <ctime>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// The environment's locale decides the month's name. A LANG naming a locale
// that is not installed must not stop the fault view, so fall back to "C".
const std::locale& userLocale() {
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

}  // namespace

HSSFault::HSSFault(std::string name, std::string description)
    : faultDescription(std::move(description)), faultName(std::move(name)) {}

void HSSFault::setFaultState(bool faultStatus) { setFaultState(faultStatus, std::chrono::system_clock::now()); }

void HSSFault::setFaultState(bool faultStatus, std::chrono::system_clock::time_point now) {
    if (!faultStatus) {
        curFaulted = false;
        return;
    }
    if (curFaulted) return;
    curFaulted = true;
    ++count;
    lastFault = now;
}

std::string HSSFault::getFaultDate() const { return getFaultDate(userLocale()); }

std::string HSSFault::getFaultDate(const std::locale& locale) const {
    if (count == 0 || !lastFault) return "Never";

    const std::time_t seconds = std::chrono::system_clock::to_time_t(*lastFault);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &seconds) != 0) return "Never";
#else
    if (localtime_r(&seconds, &local) == nullptr) return "Never";
#endif

    std::ostringstream out;
    out.imbue(locale);
    // Only the month name comes from the locale; the numbers are fixed two-digit fields.
    static constexpr char PATTERN[] = "%B %d, %I:%M:%S";
    std::use_facet<std::time_put<char>>(locale).put(std::ostreambuf_iterator<char>(out), out, ' ', &local,
                                                    std::begin(PATTERN), std::end(PATTERN) - 1);
    return out.str();
}
