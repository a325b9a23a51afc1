// The chip's register map as one table: address, name, image field, and the
// byte positions in the configuration block and the configuration file.
// Everything that needs to know where a register lives asks this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/VardenConfiguration.h"

struct RegisterInfo {
    uint8_t address;
    std::string_view name;                 // as written into the configuration file
    uint8_t VardenRegisters::*field;
    int blockIndex;                        // byte of the 18-byte configuration block
};

inline constexpr uint8_t FIRST_REGISTER_ADDRESS = 0x1D;
inline constexpr uint8_t LAST_REGISTER_ADDRESS = 0x2E;

// In address order, 0x1D to 0x2E.
inline constexpr std::array<RegisterInfo, 18> REGISTER_MAP{{
    {0x1D, "KRV610H38_SW_STATE", &VardenRegisters::enable, 6},
    {0x1E, "KRV610H38_LED1_4_CTL", &VardenRegisters::led1, 7},
    {0x1F, "KRV610H38_LED_5_8_CTL", &VardenRegisters::led2, 8},
    {0x20, "KRV610H38_FS_SW_STATE", &VardenRegisters::wdFaultChannels, 17},
    {0x21, "KRV610H38_DEV_CONFIG1", &VardenRegisters::config1, 0},
    {0x22, "KRV610H38_DEV_CONFIG2", &VardenRegisters::config2, 1},
    {0x23, "KRV610H38_DEV_CONFIG3", &VardenRegisters::config3, 2},
    {0x24, "KRV610H38_DEV_CONFIG4", &VardenRegisters::config4, 3},
    {0x25, "KRV610H38_DEV_CONFIG5", &VardenRegisters::config5, 4},
    {0x26, "KRV610H38_DEV_CONFIG6", &VardenRegisters::config6, 5},
    {0x27, "KRV610H38_FAULT_MASK", &VardenRegisters::faultMask, 9},
    {0x28, "KRV610H38_EN_WB_OFF", &VardenRegisters::wbOffMask, 10},
    {0x29, "KRV610H38_EN_WB_ON", &VardenRegisters::wbOnMask, 11},
    {0x2A, "KRV610H38_EN_SHRT_VS", &VardenRegisters::shrtVsMask, 12},
    {0x2B, "KRV610H38_ADC_ISNS_DIS", &VardenRegisters::isnsDis, 13},
    {0x2C, "KRV610H38_ADC_TSNS_DIS", &VardenRegisters::tsnsDis, 14},
    {0x2D, "KRV610H38_ADC_VSNS_DIS", &VardenRegisters::vsnsDis, 15},
    {0x2E, "KRV610H38_ADC_CONFIG1", &VardenRegisters::adcConf, 16},
}};

// The fault block in its byte order.
inline constexpr std::array<uint8_t VardenRegisters::*, 10> FAULT_BLOCK_FIELDS{
    &VardenRegisters::faultType,        &VardenRegisters::channelFault,
    &VardenRegisters::globalFault,      &VardenRegisters::shortFault,
    &VardenRegisters::wireOffStateFault, &VardenRegisters::wireOnStateFault,
    &VardenRegisters::ilimFault,        &VardenRegisters::thermalFault,
    &VardenRegisters::overTempWarning,  &VardenRegisters::revCurrentFault,
};

// The entry for a register address, or nullptr outside 0x1D..0x2E.
constexpr const RegisterInfo* findRegister(uint8_t address) {
    if (address < FIRST_REGISTER_ADDRESS || address > LAST_REGISTER_ADDRESS) return nullptr;
    return &REGISTER_MAP[address - FIRST_REGISTER_ADDRESS];
}

// Bits 0-3 of the switch state: any channel on.
constexpr bool anyChannelOn(uint8_t enable) { return (enable & 0x0F) != 0; }
