// The register map down to its bit fields: positions and widths as the
// register tables give them, the _DIS bits read the right way round, the
// fault block as read-only status registers, and the map as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/RegisterLayout.h"

namespace {

// shift is the lowest bit of the field and width its number of bits. The range text names the
// highest bit first: shift 4 and width 4 give [7:4], while a single bit is written as one number,
// such as [7].
struct PositionCase {
    uint8_t address;
    const char* name;
    uint8_t shift;
    uint8_t width;
    const char* range;
};

TEST(RegisterLayout, FieldsSitWhereTheRegisterTablesPutThem) {
    const std::vector<PositionCase> cases = {
        {0x21, "Channels 1 and 2 Duration", 4, 4, "[7:4]"},
        {0x24, "Watchdog Enable", 7, 1, "[7]"},
        {0x25, "Wire Break Blanking Time", 2, 2, "[3:2]"},
        {0x23, "Inrush Limit", 0, 2, "[1:0]"},
    };
    for (const PositionCase& c : cases) {
        const std::optional<BitField> field = findBitField(c.address, c.name);
        // Must be an ASSERT: the lines below dereference the field, and a name that is not found
        // gives an empty optional.
        ASSERT_TRUE(field.has_value()) << c.name;
        EXPECT_EQ(field->shift, c.shift) << c.name;
        EXPECT_EQ(field->width, c.width) << c.name;
        EXPECT_EQ(bitRangeText(*field), c.range) << c.name;
    }
}

TEST(RegisterLayout, FieldsOfARegisterNeverOverlap) {
    for (const MapRegister& row : registerMapRows()) {
        unsigned taken = 0;
        for (const BitField& field : row.fields) {
            // Width 2 at shift 2 gives (4 - 1) << 2 = 0x0C, so the mask has exactly the field's
            // bits set.
            const unsigned mask = ((1u << field.width) - 1u) << field.shift;
            EXPECT_EQ(taken & mask, 0u) << row.name << " " << field.name;
            // shift + width is the first bit above the field; at most 8 keeps the field inside the
            // register's one byte.
            EXPECT_LE(field.shift + field.width, 8) << row.name << " " << field.name;
            // Collects the bits of the fields seen so far, so each field is checked against all
            // earlier ones of the same register. Bits that no field claims are allowed.
            taken |= mask;
        }
    }
}

// value is the whole register byte and not the field's own value, so bitFieldLine has to extract
// the field: 0x80 in 0x24 is 1 for the field at bit 7.
struct LineCase {
    uint8_t address;
    const char* name;
    uint8_t value;
    std::string line;
};

// The number after the equals sign is always the raw bit; only the word beside it is turned round.
// A set bit in 0x2B therefore reads "1: disabled", and a set Watchdog Enable reads "1: enabled".
TEST(RegisterLayout, ADisableBitThatIsClearReadsEnabled) {
    const std::vector<LineCase> cases = {
        {0x2B, "Load Current 1", 0x00, "[0] Load Current 1 = 0: enabled (R/W, reset 0x0)"},
        {0x2B, "Load Current 1", 0x01, "[0] Load Current 1 = 1: disabled (R/W, reset 0x0)"},
        {0x2E, "Conversion Enable Current", 0x00, "[1] Conversion Enable Current = 0: enabled (R/W, reset 0x0)"},
        {0x25, "Fault Bit Latching Enabled", 0x01, "[0] Fault Bit Latching Enabled = 1: disabled (R/W, reset 0x0)"},
        // Active-high bits and radio pairs keep their own sense.
        {0x24, "Watchdog Enable", 0x80, "[7] Watchdog Enable = 1: enabled (R/W, reset 0x0)"},
        {0x23, "Current Sense Range", 0x00, "[5] Current Sense Range = 0: <= 800mA (R/W, reset 0x0)"},
        {0x23, "Current Sense Range", 0x20, "[5] Current Sense Range = 1: > 800mA (R/W, reset 0x0)"},
        {0x21, "Channels 1 and 2 Limit", 0x03, "[3:0] Channels 1 and 2 Limit = 0x3: 0.6A (R/W, reset 0x0)"},
    };
    for (const LineCase& c : cases) {
        const std::optional<BitField> field = findBitField(c.address, c.name);
        ASSERT_TRUE(field.has_value()) << c.name;
        EXPECT_EQ(bitFieldLine(*field, c.value), c.line) << c.name << " " << int(c.value);
    }
}

// The value is given unshifted. Setting the low half of 0x5A to 0x3 keeps 0x50 and gives 0x53;
// setting the high half to 0xF keeps 0x0A and gives 0xFA. Clearing bits 3 and 2 of 0xFF gives
// 0xF3.
TEST(RegisterLayout, AFieldEditChangesOnlyThatFieldsBits) {
    struct EditCase {
        uint8_t address;
        const char* name;
        uint8_t before;
        unsigned value;
        std::optional<uint8_t> after;
    };
    const std::vector<EditCase> cases = {
        {0x21, "Channels 1 and 2 Limit", 0x5A, 0x3, 0x53},
        {0x21, "Channels 1 and 2 Duration", 0x5A, 0xF, 0xFA},
        {0x24, "Watchdog Enable", 0x4A, 1, 0xCA},
        {0x25, "Wire Break Blanking Time", 0xFF, 0x0, 0xF3},
        {0x23, "Inrush Limit", 0xFC, 0x4, std::nullopt},   // wider than the field: refused, not wrapped
    };
    for (const EditCase& c : cases) {
        const std::optional<BitField> field = findBitField(c.address, c.name);
        ASSERT_TRUE(field.has_value()) << c.name;
        EXPECT_EQ(withFieldValue(*field, c.before, c.value), c.after) << c.name;
    }
    // A disable bit means "enabled" when clear, so the code for "enabled" is 0.
    const std::optional<BitField> disable = findBitField(0x2B, "Load Current 3");
    ASSERT_TRUE(disable.has_value());
    // Load Current 3 is bit 2. Switching it off sets the bit, 0x09 | 0x04 = 0x0D, and switching it
    // on clears it again. The other channels' bits 0 and 3 stay as they were.
    EXPECT_EQ(withFieldValue(*disable, 0x09, oneBitFieldCode(*disable, false)), uint8_t(0x0D));
    EXPECT_EQ(withFieldValue(*disable, 0x0D, oneBitFieldCode(*disable, true)), uint8_t(0x09));
}

TEST(RegisterLayout, TheFaultBlockFollowsAsReadOnlyStatusRegisters) {
    const std::vector<MapRegister>& rows = registerMapRows();
    // The rows are the writable registers followed by the status registers, so an index from
    // REGISTER_MAP.size() on belongs to the fault block.
    ASSERT_EQ(rows.size(), REGISTER_MAP.size() + STATUS_REGISTERS.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool status = i >= REGISTER_MAP.size();
        EXPECT_EQ(rows[i].access, status ? RegisterAccess::ReadOnly : RegisterAccess::ReadWrite) << rows[i].name;
        // Status rows have no register address of their own. Code that uses address must check it
        // first; addressText gives their place in the block instead, such as "FB+2".
        EXPECT_EQ(rows[i].address.has_value(), !status) << rows[i].name;
        EXPECT_FALSE(rows[i].fields.empty()) << rows[i].name;
        // The access is stored with the field as well as with the row, and the two must agree,
        // because bitFieldLine gets only the field and prints R or R/W from it.
        for (const BitField& field : rows[i].fields) EXPECT_EQ(field.access, rows[i].access) << field.name;
    }
    const MapRegister& global = rows[REGISTER_MAP.size() + 2];
    // The row points at the member of VardenRegisters that holds its value, which ties the name in
    // the map to the right stored byte.
    EXPECT_EQ(global.field, &VardenRegisters::globalFault);
    EXPECT_EQ(global.addressText, "FB+2");
    const auto por = std::find_if(global.fields.begin(), global.fields.end(),
                                  [](const BitField& f) { return f.name == "Power on Reset (POR)"; });
    ASSERT_NE(por, global.fields.end());
    EXPECT_EQ(por->shift, 6);
    // 0x40 is 1 << 6, so only this field's bit is set. The reset value shown is that of the field,
    // not of the whole register.
    EXPECT_EQ(bitFieldLine(*por, 0x40), "[6] Power on Reset (POR) = 1: present (R, reset 0x1)");
}

TEST(RegisterLayout, TheMapAsTextListsEveryRegisterWithItsFields) {
    // 0xCA is 1100 1010. Split from the low end it gives 010, 01, 10 and 1, that is 0x2, 0x1, 0x2
    // and 1, as the four field lines show. The row index is the distance from the first register
    // address.
    EXPECT_EQ(mapRegisterText(registerMapRows()[findRegister(0x24)->address - FIRST_REGISTER_ADDRESS], 0xCA),
              "0x24\tKRV610H38_DEV_CONFIG4\t0xCA\t1100 1010\tR/W\treset 0x00\n"
              "\t[2:0] Wire Break (on) Threshold = 0x2: 0.96mA (R/W, reset 0x0)\n"
              "\t[4:3] Wire Break (off) Pull-up Current = 0x1: 100uA (R/W, reset 0x0)\n"
              "\t[6:5] Watchdog Duration = 0x2: 800ms timeout (R/W, reset 0x0)\n"
              "\t[7] Watchdog Enable = 1: enabled (R/W, reset 0x0)\n");

    VardenRegisters registers;
    // One writable and one status register get a value, so the text must take both from the same
    // struct. 0x04 is bit 2, Load Current 3, and 0x02 is bit 1, the second channel's fault.
    registers.isnsDis = 0x04;
    registers.shortFault = 0x02;
    const std::string text = registerMapText(0x05, registers);
    // Searching backwards from position 0 can match only at the start, so the result 0 means that
    // the text begins with this line.
    EXPECT_EQ(text.rfind("Register map of the chip at 0x05\n", 0), 0u) << text;
    // The tab on both sides of the name makes the match cover the full name, so a register whose
    // name only begins the same way does not count.
    for (const MapRegister& row : registerMapRows())
        EXPECT_NE(text.find(row.addressText + "\t" + std::string(row.name) + "\t"), std::string::npos) << row.name;
    EXPECT_NE(text.find("0x2B\tKRV610H38_ADC_ISNS_DIS\t0x04\t0000 0100\tR/W"), std::string::npos) << text;
    EXPECT_NE(text.find("\t[2] Load Current 3 = 1: disabled"), std::string::npos) << text;
    EXPECT_NE(text.find("FB+3\tKRV610H38_SHRT_VS_FAULT\t0x02\t0000 0010\tR\treset 0x00"), std::string::npos) << text;
    EXPECT_NE(text.find("\t[1] Short-to-Supply Fault (CH2) = 1: present (R, reset 0x0)"), std::string::npos) << text;
}

}  // namespace
