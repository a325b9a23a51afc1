// The chip's register map as one table: address, name, image field, and the
// byte positions in the configuration block and the configuration file.
// Everything that needs to know where a register lives asks this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/VardenConfiguration.h"

// Who may write a register: the program writes every control register, and
// only reads the status bytes that a fault read delivers.
enum class RegisterAccess { ReadWrite, ReadOnly };

// "R/W" or "R", as a datasheet's register table writes it.
constexpr std::string_view accessText(RegisterAccess access) {
    return access == RegisterAccess::ReadWrite ? "R/W" : "R";
}

struct RegisterInfo {
    uint8_t address;
    std::string_view name;                 // as written into the configuration file
    uint8_t VardenRegisters::*field;
    int blockIndex;                        // byte of the 18-byte configuration block
    // The value the chip holds after power-up, which is also what a fresh
    // image holds: every control register starts at zero (channels off, LEDs
    // off, nothing masked, every sense conversion on).
    uint8_t resetValue = 0x00;
    RegisterAccess access = RegisterAccess::ReadWrite;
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

// The fault block as read-only status registers: the chip reports them in a
// fault read and the program never writes them. They have no register
// address of the program's own; the fault block byte places them.
struct StatusRegisterInfo {
    int blockIndex;                        // byte of the 10-byte fault block
    std::string_view name;
    uint8_t VardenRegisters::*field;
    uint8_t resetValue;                    // after power-up: only the power-on reset flag is set
    RegisterAccess access = RegisterAccess::ReadOnly;
};

inline constexpr std::array<StatusRegisterInfo, 10> STATUS_REGISTERS{{
    {0, "KRV610H38_FAULT_TYPE", &VardenRegisters::faultType, 0x00},
    {1, "KRV610H38_CH_FAULT", &VardenRegisters::channelFault, 0x00},
    {2, "KRV610H38_GLOBAL_FAULT", &VardenRegisters::globalFault, 0x40},
    {3, "KRV610H38_SHRT_VS_FAULT", &VardenRegisters::shortFault, 0x00},
    {4, "KRV610H38_WB_OFF_FAULT", &VardenRegisters::wireOffStateFault, 0x00},
    {5, "KRV610H38_WB_ON_FAULT", &VardenRegisters::wireOnStateFault, 0x00},
    {6, "KRV610H38_ILIM_FAULT", &VardenRegisters::ilimFault, 0x00},
    {7, "KRV610H38_TSD_FAULT", &VardenRegisters::thermalFault, 0x00},
    {8, "KRV610H38_TW_WARN", &VardenRegisters::overTempWarning, 0x00},
    {9, "KRV610H38_REV_CURRENT_FAULT", &VardenRegisters::revCurrentFault, 0x00},
}};

// The entry for a register address, or nullptr outside 0x1D..0x2E.
constexpr const RegisterInfo* findRegister(uint8_t address) {
    if (address < FIRST_REGISTER_ADDRESS || address > LAST_REGISTER_ADDRESS) return nullptr;
    return &REGISTER_MAP[address - FIRST_REGISTER_ADDRESS];
}

// Bits 0-3 of the switch state: any channel on.
constexpr bool anyChannelOn(uint8_t enable) { return (enable & 0x0F) != 0; }
