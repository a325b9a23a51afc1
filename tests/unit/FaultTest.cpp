/*
 * Feeds hand-built register blocks through applyFaultBlock and checks the edges it reports,
 * together with the state, count and date it leaves in the records. The records carry over from
 * one call to the next, so an edge is judged against what the previous block left behind and the
 * order of blocks matters. A test finds its fault by indicator text, which gives a row of
 * FAULT_SOURCES, and that row's catalogueIndex gives the record. The last tests check these
 * constant tables themselves, because the lookups above depend on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string>

#include "model/FaultCatalogue.h"
#include "model/HSSFault.h"
#include "model/RegisterMap.h"

namespace {

using Clock = std::chrono::system_clock;

// A point in local time, so the expected text does not depend on the machine's zone.
Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 is stored as 124 and 2. The braces
    // zero the fields that are not set here.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date. Left at
    // zero it would claim standard time, and a summer date such as July 14 could come out an hour
    // off.
    parts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&parts));
}

// Gives the row of an indicator in FAULT_SOURCES. It throws on an unknown text, so a misspelt
// indicator stops the test instead of letting -1 be used as an array index.
int sourceOf(std::string_view indicator) {
    const int index = findFaultSourceByIndicator(indicator);
    if (index < 0) throw std::runtime_error("no indicator " + std::string(indicator));
    return index;
}

// Takes two steps because records are stored in catalogue order while sources are in visit order,
// and the table test below requires the two to agree only from row 7 on. The result refers into
// the caller's array, so later blocks show through it.
HSSFault& recordOf(std::array<HSSFault, FAULT_COUNT>& records, std::string_view indicator) {
    return records[FAULT_SOURCES[sourceOf(indicator)].catalogueIndex];
}

// Edge totals for one indicator over a run of blocks, which tells a fault that rose once in five
// blocks from one that was reported anew with each block.
struct Edges {
    int rose = 0;
    int fell = 0;
};

// Feeds the blocks in turn and counts the edges reported for one indicator.
Edges feed(std::array<HSSFault, FAULT_COUNT>& records, std::string_view indicator,
           const std::vector<VardenRegisters>& blocks, Clock::time_point now = Clock::time_point{}) {
    Edges edges;
    const int source = sourceOf(indicator);
    for (const VardenRegisters& block : blocks) {
        // Each call updates records, and the next block is compared with that result. Indexing the
        // changes by source relies on one entry per row in table order, which
        // EverySourceRisesAndFallsInVisitOrder checks. The blocks of one feed share the same time,
        // so a test that needs different times calls feed once for each.
        const auto changes = applyFaultBlock(block, records, now);
        edges.rose += changes[source].edge == FaultEdge::Rose ? 1 : 0;
        edges.fell += changes[source].edge == FaultEdge::Fell ? 1 : 0;
    }
    return edges;
}

// Only the ilimFault byte is set and the other registers keep their defaults. Channel N is bit
// N-1, so 0x02 means channel 2.
VardenRegisters ilimBlock(uint8_t bits) {
    VardenRegisters block;
    block.ilimFault = bits;
    return block;
}

}  // namespace

TEST(HSSFault, NewFaultIsAbsentUncountedAndNeverSeen) {
    const HSSFault fault("Name", "Description");
    EXPECT_FALSE(fault.isFaulted());
    EXPECT_EQ(fault.getFaultCount(), 0u);
    EXPECT_EQ(fault.getFaultDate(std::locale::classic()), "Never");
    EXPECT_EQ(fault.getFaultDate(), "Never");
    EXPECT_EQ(fault.getFaultName(), "Name");
    EXPECT_EQ(fault.getFaultDescription(), "Description");
}

TEST(HSSFault, DateIsTheLastRiseOnTheTwelveHourClock) {
    struct Case {
        int month, day, hour, minute, second;
        std::string expected;
    };
    // The cases sit where a twelve-hour clock is easily wrong: 14 becomes 02, and both hour 0 and
    // hour 12 print as 12. Single digits keep their leading zero, as in 09:30:01.
    const Case cases[] = {
        {3, 5, 14, 7, 9, "March 05, 02:07:09"},
        {12, 31, 0, 5, 0, "December 31, 12:05:00"},
        {7, 14, 12, 0, 59, "July 14, 12:00:59"},
        {1, 1, 9, 30, 1, "January 01, 09:30:01"},
    };
    std::vector<std::locale> english = {std::locale::classic()};
    try {
        // The locale constructor throws when the system does not have the named locale, so this
        // entry joins the list only where it exists.
        english.emplace_back("en_US.UTF-8");
    } catch (const std::runtime_error&) {
        // Not installed here; the classic locale names months in English too.
    }
    for (const Case& c : cases) {
        HSSFault fault("n", "d");
        fault.setFaultState(true, localTime(2024, c.month, c.day, c.hour, c.minute, c.second));
        for (const std::locale& locale : english) {
            EXPECT_EQ(fault.getFaultDate(locale), c.expected) << locale.name();
        }
    }
}

TEST(HSSFault, DefaultDateUsesFixedDigitsWhateverTheMonthName) {
    HSSFault fault("n", "d");
    fault.setFaultState(true, localTime(2024, 3, 5, 14, 7, 9));
    const std::string date = fault.getFaultDate();
    // Only the part from the day on is compared, so the test holds whatever month name the default
    // locale produces.
    EXPECT_TRUE(date.ends_with(" 05, 02:07:09")) << date;
}

TEST(FaultEdges, AFaultPresentOverManyBlocksRisesAndCountsOnce) {
    auto records = makeFaultRecords();
    // The first of the five equal blocks finds the record absent and raises it. The other four
    // find it already present, so they report no edge and add nothing to the count.
    const std::vector<VardenRegisters> blocks(5, ilimBlock(0x02));
    const Edges edges = feed(records, "ilimFaultBoxCh2", blocks);
    EXPECT_EQ(edges.rose, 1);
    EXPECT_EQ(edges.fell, 0);
    EXPECT_EQ(recordOf(records, "ilimFaultBoxCh2").getFaultCount(), 1u);
    EXPECT_TRUE(recordOf(records, "ilimFaultBoxCh2").isFaulted());
    // Channel 1 shares the status byte with channel 2, so this shows that the bits are told apart
    // within the byte.
    EXPECT_EQ(recordOf(records, "ilimFaultBoxCh1").getFaultCount(), 0u);
}

TEST(FaultEdges, SetClearSetCountsTwiceAndKeepsTheSecondRisesTime) {
    auto records = makeFaultRecords();
    // The fault rises in January, falls in February, rises again in March and is still present in
    // April. Two rises make a count of 2, and the date stays at March because neither a fall nor
    // continued presence moves it.
    feed(records, "ilimFaultBoxCh2", {ilimBlock(0x02)}, localTime(2024, 1, 1, 10, 0, 0));
    const Edges fall = feed(records, "ilimFaultBoxCh2", {ilimBlock(0x00)}, localTime(2024, 2, 1, 10, 0, 0));
    const Edges rise = feed(records, "ilimFaultBoxCh2", {ilimBlock(0x02)}, localTime(2024, 3, 5, 14, 7, 9));
    const Edges stay = feed(records, "ilimFaultBoxCh2", {ilimBlock(0x02)}, localTime(2024, 4, 1, 10, 0, 0));

    EXPECT_EQ(fall.fell, 1);
    EXPECT_EQ(rise.rose, 1);
    EXPECT_EQ(stay.rose + stay.fell, 0);
    const HSSFault& record = recordOf(records, "ilimFaultBoxCh2");
    EXPECT_EQ(record.getFaultCount(), 2u);
    EXPECT_EQ(record.getFaultDate(std::locale::classic()), "March 05, 02:07:09");
}

TEST(FaultEdges, ResetOnAPresentFaultZeroesOnlyTheCount) {
    auto records = makeFaultRecords();
    HSSFault& record = recordOf(records, "ilimFaultBoxCh2");
    feed(records, "ilimFaultBoxCh2", {ilimBlock(0x02)});
    // The reset also turns the date text back to "Never", but it leaves the present state alone,
    // since the hardware bit is still set.
    record.resetFaultState();
    EXPECT_EQ(record.getFaultCount(), 0u);
    EXPECT_EQ(record.getFaultDate(std::locale::classic()), "Never");
    EXPECT_TRUE(record.isFaulted());

    // Because the present state survived the reset, the same bit is no new rise and the count
    // stays at 0. Had the reset cleared that state, a lasting fault would be counted a second time
    // here.
    EXPECT_EQ(feed(records, "ilimFaultBoxCh2", {ilimBlock(0x02)}).rose, 0);
    EXPECT_EQ(record.getFaultCount(), 0u);

    // Only a clear block followed by a set one makes a new occurrence: one fall, one rise, and the
    // count goes from 0 to 1.
    const Edges again = feed(records, "ilimFaultBoxCh2", {ilimBlock(0x00), ilimBlock(0x02)});
    EXPECT_EQ(again.fell, 1);
    EXPECT_EQ(again.rose, 1);
    EXPECT_EQ(record.getFaultCount(), 1u);
}

TEST(FaultEdges, BitsWithoutARecordRaiseNothing) {
    auto records = makeFaultRecords();
    VardenRegisters block;
    // These bits belong to no row: bit 7 of the global byte, the whole of faultType and
    // channelFault, and the upper four bits of each channel byte. The rows use global bits 0 to 6
    // and channel bits 0 to 3.
    block.globalFault = 0x80;
    block.faultType = 0xFF;
    block.channelFault = 0x0F;
    for (auto channelByte : {&VardenRegisters::shortFault, &VardenRegisters::wireOffStateFault,
                             &VardenRegisters::wireOnStateFault, &VardenRegisters::ilimFault,
                             &VardenRegisters::thermalFault, &VardenRegisters::overTempWarning,
                             &VardenRegisters::revCurrentFault}) {
        block.*channelByte = 0xF0;
    }
    for (const FaultChange& change : applyFaultBlock(block, records, Clock::time_point{})) {
        EXPECT_FALSE(change.present) << FAULT_SOURCES[change.sourceIndex].indicator;
        EXPECT_EQ(change.edge, FaultEdge::None) << FAULT_SOURCES[change.sourceIndex].indicator;
    }
    for (const HSSFault& record : records) EXPECT_FALSE(record.isFaulted()) << record.getFaultName();
}

TEST(FaultEdges, ChannelRecoveryIsReportedOnceWithItsOwnMessage) {
    auto records = makeFaultRecords();
    VardenRegisters present;
    present.thermalFault = 0x02;
    const VardenRegisters clear;

    applyFaultBlock(present, records, Clock::time_point{});
    std::vector<std::string_view> recovered;
    // The first clear block reports the fall. The second and third find the record already absent,
    // so a recovery message driven by this edge appears once and not with each poll.
    for (int round = 0; round < 3; ++round) {
        for (const FaultChange& change : applyFaultBlock(clear, records, Clock::time_point{})) {
            if (change.edge == FaultEdge::Fell) recovered.push_back(FAULT_SOURCES[change.sourceIndex].recoveryMessage);
        }
    }
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], "Thermal shutdown fault recovered (ch2)");
}

TEST(FaultEdges, EverySourceRisesAndFallsInVisitOrder) {
    auto records = makeFaultRecords();
    VardenRegisters all;
    // 0x7F and 0x0F are the exact complements of the 0x80 and 0xF0 used for the bits without a
    // record, so together the two tests cover these bytes completely.
    all.globalFault = 0x7F;
    for (auto channelByte : {&VardenRegisters::shortFault, &VardenRegisters::wireOffStateFault,
                             &VardenRegisters::wireOnStateFault, &VardenRegisters::ilimFault,
                             &VardenRegisters::thermalFault, &VardenRegisters::overTempWarning,
                             &VardenRegisters::revCurrentFault}) {
        all.*channelByte = 0x0F;
    }
    const auto rose = applyFaultBlock(all, records, Clock::time_point{});
    // A default block has no fault bits set, so it makes everything raised by the call before it
    // fall. The two calls must stay in this order.
    const auto fell = applyFaultBlock(VardenRegisters{}, records, Clock::time_point{});
    ASSERT_EQ(rose.size(), FAULT_SOURCES.size());
    ASSERT_EQ(fell.size(), FAULT_SOURCES.size());
    for (int i = 0; i < FAULT_COUNT; ++i) {
        EXPECT_EQ(rose[i].sourceIndex, i);
        EXPECT_EQ(rose[i].edge, FaultEdge::Rose) << FAULT_SOURCES[i].indicator;
        EXPECT_TRUE(rose[i].present);
        EXPECT_EQ(fell[i].edge, FaultEdge::Fell) << FAULT_SOURCES[i].indicator;
    }
    // One rise and one fall leave a count of 1, because only the rise counts.
    for (const HSSFault& record : records) EXPECT_EQ(record.getFaultCount(), 1u) << record.getFaultName();
}

TEST(FaultCatalogue, SourcesCoverEveryRecordOnceWithDistinctIndicatorsAndBits) {
    std::set<int> records;
    std::set<std::string_view> indicators;
    std::set<std::pair<int, int>> bits;  // (fault block byte, bit)
    for (const FaultSource& source : FAULT_SOURCES) {
        SCOPED_TRACE(std::string(source.indicator));
        ASSERT_GE(source.catalogueIndex, 0);
        ASSERT_LT(source.catalogueIndex, FAULT_COUNT);
        // insert reports false for a value already in the set, so this fails when two rows share a
        // record. The indicator and bit checks below work the same way.
        EXPECT_TRUE(records.insert(source.catalogueIndex).second);
        EXPECT_TRUE(indicators.insert(source.indicator).second);
        // Pointers to members have no ordering and cannot be keys of a std::set, so the byte's
        // position in FAULT_BLOCK_FIELDS takes their place. The assertion keeps an unlisted byte
        // from being entered as the end position.
        const auto byte = std::find(FAULT_BLOCK_FIELDS.begin(), FAULT_BLOCK_FIELDS.end(), source.statusByte);
        ASSERT_NE(byte, FAULT_BLOCK_FIELDS.end());
        EXPECT_TRUE(bits.insert({static_cast<int>(byte - FAULT_BLOCK_FIELDS.begin()), source.bit}).second);
        // The distance from the start of the table is the row's own index, which requires source
        // to be a reference and not a copy.
        EXPECT_EQ(findFaultSourceByIndicator(source.indicator), &source - FAULT_SOURCES.data());
    }
    EXPECT_EQ(findFaultSourceByIndicator("faultBox1"), -1);

    const auto fresh = makeFaultRecords();
    for (int i = 0; i < FAULT_COUNT; ++i) {
        EXPECT_EQ(fresh[i].getFaultName(), FAULT_CATALOGUE[i].name);
        EXPECT_EQ(fresh[i].getFaultDescription(), FAULT_CATALOGUE[i].description);
    }
}

// The global faults are visited from bit 6 down to bit 0, then the channel
// groups; within a group channel N is bit N-1, and every text of the row names
// that channel. This catches a row copied without adjusting it.
TEST(FaultCatalogue, RowsAgreeOnTheirChannelAndOrder) {
    const std::string_view globals[] = {"porFault", "tsdFault",     "spiFault", "wdFault",
                                        "vdduvloFault", "uvWarnFault", "uvFault"};
    for (int i = 0; i < 7; ++i) {
        const FaultSource& source = FAULT_SOURCES[i];
        EXPECT_EQ(FAULT_CATALOGUE[source.catalogueIndex].field, globals[i]);
        EXPECT_EQ(source.statusByte, &VardenRegisters::globalFault);
        EXPECT_EQ(source.bit, 6 - i);
    }
    for (int i = 7; i < FAULT_COUNT; ++i) {
        const FaultSource& source = FAULT_SOURCES[i];
        const FaultRecordInfo& record = FAULT_CATALOGUE[source.catalogueIndex];
        // Rows 7 to 10 are channels 1 to 4 and row 11 starts again at channel 1. Row 24 gives 17 %
        // 4 + 1, which is channel 2.
        const int channel = (i - 7) % 4 + 1;
        const std::string digit = std::to_string(channel);
        SCOPED_TRACE(std::string(source.indicator));
        EXPECT_EQ(source.catalogueIndex, i) << "channel groups keep catalogue order";
        EXPECT_EQ(source.bit, channel - 1);
        // The integer division finds the first row of the group: for row 24, 17 / 4 * 4 is 16, so
        // it is compared with row 23 and must read the same status byte.
        EXPECT_EQ(source.statusByte, FAULT_SOURCES[7 + (i - 7) / 4 * 4].statusByte);
        EXPECT_TRUE(source.indicator.ends_with(digit));
        EXPECT_NE(record.field.find(digit), std::string_view::npos);
        EXPECT_TRUE(record.name.ends_with("(CH" + digit + ")"));
        EXPECT_NE(record.description.find("channel " + digit), std::string_view::npos);
        // The channel mark is searched for anywhere, since it stands in the middle of
        // "Short-to-supply (ch3) fault detected" but at the end of other messages.
        EXPECT_NE(source.detectionMessage.find("(ch" + digit + ")"), std::string_view::npos);
        EXPECT_NE(source.recoveryMessage.find("(ch" + digit + ")"), std::string_view::npos);
    }
}

TEST(FaultCatalogue, MessagesKeepTheirExactTexts) {
    // The texts are compared letter for letter, so a changed wording in the tables has to be
    // changed here as well.
    const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> cases[] = {
        {"thermalFaultBox", {"Global thermal shutdown fault deteched.", "Global thermal shutdown fault recovered."}},
        {"uvFaultBox", {"Supply undervoltage fault detected", "Supply undervoltage fault recovered"}},
        {"shtsFaultBoxCh3", {"Short-to-supply (ch3) fault detected", "Short-to-supply (ch3) fault recovered"}},
        {"wbOnFaultCh4",
         {"Open-load/Wirebreak (on-state) fault detected (ch4)",
          "Open-load/Wirebreak (on-state) fault recovered (ch4)"}},
        {"rvsrBoxCh1", {"Reverse current fault detected (ch1)", "Reverse current fault recovered (ch1)"}},
    };
    for (const auto& [indicator, messages] : cases) {
        const FaultSource& source = FAULT_SOURCES[sourceOf(indicator)];
        EXPECT_EQ(source.detectionMessage, messages.first);
        EXPECT_EQ(source.recoveryMessage, messages.second);
    }
    EXPECT_EQ(FAULT_CATALOGUE[0].name, "Power on Reset (POR)");
    EXPECT_EQ(FAULT_CATALOGUE[24].description,
              "The junction temperature of channel 2 has been exceeded and the channels has been shut off.");
}
