// The report-descriptor parser on arbitrary descriptors. Every answer is a
// length in range or a refusal with a reason; a long item at the end changes
// nothing; and no prefix of an accepted descriptor declares a longer report
// than the whole, since items are read in order and sizes only add up.
#include <algorithm>
#include <vector>

#include "FuzzCheck.h"
#include "link/ReportDescriptor.h"

namespace {

void checkShape(const FeatureLengthResult& result) {
    if (result.length) {
        FUZZ_CHECK(result.error.empty(), "a length with an error");
        FUZZ_CHECK(*result.length >= 2 && *result.length <= MAX_FEATURE_REPORT_BYTES + 1,
                   "a feature length out of range");
    } else {
        FUZZ_CHECK(!result.error.empty(), "a refusal without a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> descriptor(data, size);
    const FeatureLengthResult result = parseFeatureReportLength(descriptor);
    checkShape(result);
    FUZZ_CHECK(featureReportLength(descriptor) == result.length, "the two entry points disagree");
    if (size > MAX_REPORT_DESCRIPTOR_SIZE) {
        FUZZ_CHECK(!result.length, "an oversized descriptor was accepted");
        return 0;
    }
    if (!result.length) return 0;

    if (size + 3 <= MAX_REPORT_DESCRIPTOR_SIZE) {
        std::vector<uint8_t> padded(data, data + size);
        padded.insert(padded.end(), {0xFE, 0x00, 0x00});  // an empty long item
        FUZZ_CHECK(parseFeatureReportLength(padded).length == result.length,
                   "a trailing long item changed the length");
    }

    // A few cut points spread over the descriptor, not all, to keep runs fast.
    const size_t step = std::max<size_t>(1, size / 24);
    for (size_t cut = 0; cut < size; cut += step) {
        const FeatureLengthResult prefix = parseFeatureReportLength(descriptor.first(cut));
        checkShape(prefix);
        if (prefix.length) FUZZ_CHECK(*prefix.length <= *result.length, "a prefix declares a longer report");
    }
    return 0;
}
