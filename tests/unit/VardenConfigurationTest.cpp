/*
 * Checks how a chip's register image is filled: from a configuration block, from a fault block, by
 * register address and by copying. The two tables at the top tie each position in a block to the
 * getter that should return it, and the block tests walk them by index. Each loading test first
 * fills the other half of the image, so a write that strays across shows up. The chip address is
 * checked throughout, since none of these ways of loading may change it.
 */
#include <gtest/gtest.h>

#include <array>

#include "model/RegisterMap.h"
#include "model/VardenConfiguration.h"

namespace {

// Every configuration field with its getter's result, by name, for tables.
struct Field {
    const char* name;
    // A pointer to a const member function, called on an image as (image.*getter)().
    uint8_t (VardenConfiguration::*getter)() const;
};

// An entry's index is its byte's position in the block, which is not the order of register
// addresses: wdFaultChannels comes last here but has address 0x20, just before config1 at 0x21.
// The size must match the entries, since a missing one would compile as a null getter.
constexpr std::array<Field, 18> CONFIG_FIELDS_IN_BLOCK_ORDER{{
    {"config1", &VardenConfiguration::getConfig1},         {"config2", &VardenConfiguration::getConfig2},
    {"config3", &VardenConfiguration::getConfig3},         {"config4", &VardenConfiguration::getConfig4},
    {"config5", &VardenConfiguration::getConfig5},         {"config6", &VardenConfiguration::getConfig6},
    {"enable", &VardenConfiguration::getEnable},           {"led1", &VardenConfiguration::getLED1},
    {"led2", &VardenConfiguration::getLED2},               {"faultMask", &VardenConfiguration::getFaultMask},
    {"wbOffMask", &VardenConfiguration::getWireBreakOff},  {"wbOnMask", &VardenConfiguration::getWireBreakOn},
    {"shrtVsMask", &VardenConfiguration::getVSShort},      {"isnsDis", &VardenConfiguration::getISNSConf},
    {"tsnsDis", &VardenConfiguration::getTSNSConf},        {"vsnsDis", &VardenConfiguration::getVSNSConf},
    {"adcConf", &VardenConfiguration::getADCConf},         {"wdFaultChannels", &VardenConfiguration::getWDFaultChannels},
}};

// The index is again the position in the block, here the ten bytes given to setFaultStatus().
constexpr std::array<Field, 10> FAULT_FIELDS_IN_BLOCK_ORDER{{
    {"faultType", &VardenConfiguration::getFaultTypeStatus},
    {"channelFault", &VardenConfiguration::getChannelFaultStatus},
    {"globalFault", &VardenConfiguration::getGlobalFaultStatus},
    {"shortFault", &VardenConfiguration::getShortFaultStatus},
    {"wireOffStateFault", &VardenConfiguration::getWireBreakOffStatus},
    {"wireOnStateFault", &VardenConfiguration::getWireBreakOnStatus},
    {"ilimFault", &VardenConfiguration::getCurrentLimitStatus},
    {"thermalFault", &VardenConfiguration::getThermalFaultStatus},
    {"overTempWarning", &VardenConfiguration::getOverTempWarningStatus},
    {"revCurrentFault", &VardenConfiguration::getReverseCurrentStatus},
}};

}  // namespace

TEST(VardenConfigurationTest, NewImageIsZeroExceptItsAddress) {
    const VardenConfiguration image(0x05);
    EXPECT_EQ(image.getDeviceAddress(), 0x05);
    // The expected registers are zero by default, so only the address has to be filled in.
    VardenRegisters expected;
    expected.address = 0x05;
    EXPECT_EQ(image.snapshot(), expected);
}

TEST(VardenConfigurationTest, ConfigurationBlockFillsFieldsInBlockOrderOnly) {
    VardenConfiguration image(0x02);
    // Values from 0xF0 up cannot be mistaken for the configuration bytes 0 to 17 loaded next, so a
    // configuration byte landing in a fault field is seen.
    const std::array<uint8_t, 10> faults{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9};
    image.setFaultStatus(faults.data());

    std::array<uint8_t, 18> block{};
    // Each byte holds its own position, so two swapped fields cannot both pass.
    for (uint8_t i = 0; i < block.size(); ++i) block[i] = i;
    image.updateFromBuffer(block.data());

    for (size_t i = 0; i < CONFIG_FIELDS_IN_BLOCK_ORDER.size(); ++i)
        EXPECT_EQ((image.*CONFIG_FIELDS_IN_BLOCK_ORDER[i].getter)(), i) << CONFIG_FIELDS_IN_BLOCK_ORDER[i].name;
    EXPECT_EQ(image.getDeviceAddress(), 0x02);
    for (size_t i = 0; i < FAULT_FIELDS_IN_BLOCK_ORDER.size(); ++i)
        EXPECT_EQ((image.*FAULT_FIELDS_IN_BLOCK_ORDER[i].getter)(), faults[i]) << FAULT_FIELDS_IN_BLOCK_ORDER[i].name;
}

TEST(VardenConfigurationTest, FaultBlockFillsFaultFieldsOnly) {
    VardenConfiguration image(0x05);
    std::array<uint8_t, 18> config{};
    // One value for all is enough here, as these fields only have to stay unchanged.
    config.fill(0xA5);
    image.updateFromBuffer(config.data());

    std::array<uint8_t, 10> faults{};
    for (uint8_t i = 0; i < faults.size(); ++i) faults[i] = i;
    image.setFaultStatus(faults.data());

    for (size_t i = 0; i < FAULT_FIELDS_IN_BLOCK_ORDER.size(); ++i)
        EXPECT_EQ((image.*FAULT_FIELDS_IN_BLOCK_ORDER[i].getter)(), i) << FAULT_FIELDS_IN_BLOCK_ORDER[i].name;
    for (const Field& field : CONFIG_FIELDS_IN_BLOCK_ORDER) EXPECT_EQ((image.*field.getter)(), 0xA5) << field.name;
    EXPECT_EQ(image.getDeviceAddress(), 0x05);
}

TEST(VardenConfigurationTest, RegisterAccessByAddressFollowsTheMap) {
    VardenConfiguration image(0x02);
    // Each register is given its own address as its value, so a getter's result tells which
    // register it reads: getTSNSConf() must return 0x2C.
    for (const RegisterInfo& info : REGISTER_MAP) EXPECT_TRUE(image.setRegister(info.address, info.address));
    EXPECT_EQ(image.getEnable(), 0x1D);
    EXPECT_EQ(image.getWDFaultChannels(), 0x20);
    EXPECT_EQ(image.getConfig1(), 0x21);
    EXPECT_EQ(image.getTSNSConf(), 0x2C);
    EXPECT_EQ(image.getVSNSConf(), 0x2D);
    EXPECT_EQ(image.getADCConf(), 0x2E);

    const VardenRegisters before = image.snapshot();
    // 0x1C and 0x2F lie just outside 0x1D and 0x2E, the lowest and highest addresses checked
    // above. A refused write returns false, but a refused read returns 0, which a register may
    // also hold.
    for (uint8_t outside : {uint8_t{0x00}, uint8_t{0x1C}, uint8_t{0x2F}, uint8_t{0xFF}}) {
        EXPECT_FALSE(image.setRegister(outside, 0x77)) << int(outside);
        EXPECT_EQ(image.getRegister(outside), 0) << int(outside);
    }
    // Comparing whole snapshots shows that a refused write did not land in some other register.
    EXPECT_EQ(image.snapshot(), before);
}

TEST(VardenConfigurationTest, CopiesAreIndependentAndAssignmentKeepsTheAddress) {
    VardenConfiguration image(0x02);
    image.setConfig3(0x40);
    // Copy construction takes the address along, unlike assignRegisters() below.
    VardenConfiguration copy = image;
    copy.setConfig3(0x01);
    EXPECT_EQ(image.getConfig3(), 0x40);
    EXPECT_EQ(copy.getDeviceAddress(), 0x02);

    VardenConfiguration other(0x05);
    VardenRegisters values = image.snapshot();
    // 0x09 belongs to neither image, so an address taken over from the values could not pass for
    // the one kept.
    values.address = 0x09;
    other.assignRegisters(values);
    EXPECT_EQ(other.getDeviceAddress(), 0x05);
    EXPECT_EQ(other.getConfig3(), 0x40);
}
