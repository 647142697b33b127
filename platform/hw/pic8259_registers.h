// The 8259A interrupt controller's two ports and the command words written
// to them, with the PC's wiring of its master/slave pair, stated once for the
// controller model and for the machine that answers unclaimed interrupts.
#pragma once

#include <cstdint>

namespace platform::pic {

// --- the PC's pair ---
inline constexpr std::uint16_t kMasterBase = 0x20;
inline constexpr std::uint16_t kSlaveBase = 0xA0;
inline constexpr std::uint8_t kMasterVectorBase = 0x08;  // IRQ 0-7, as the BIOS sets it
inline constexpr std::uint8_t kSlaveVectorBase = 0x70;   // IRQ 8-15
inline constexpr int kCascadeLine = 2;                   // the master's input from the slave
inline constexpr int kLinesPerChip = 8;

// --- offsets from a chip's base ---
inline constexpr std::uint16_t kCommand = 0;  // ICW1, OCW2, OCW3; reads IRR or ISR
inline constexpr std::uint16_t kData = 1;     // ICW2-ICW4 while initialising, else OCW1 (the mask)
inline constexpr std::uint16_t kPortCount = 2;

// --- ICW1, on the command port: bit 4 set ---
inline constexpr std::uint8_t kIcw1 = 0x10;
inline constexpr std::uint8_t kIcw1NeedsIcw4 = 0x01;
inline constexpr std::uint8_t kIcw1Single = 0x02;  // no cascade: ICW3 is left out
inline constexpr std::uint8_t kIcw1LevelTriggered = 0x08;

// --- ICW2: the vector of line 0; the low three bits are the line number ---
inline constexpr std::uint8_t kIcw2VectorBase = 0xF8;

// --- ICW4 ---
inline constexpr std::uint8_t kIcw4Mode8086 = 0x01;
inline constexpr std::uint8_t kIcw4AutoEoi = 0x02;

// --- OCW2, on the command port: bits 3 and 4 clear ---
inline constexpr std::uint8_t kOcw2Level = 0x07;     // the line a specific command names
inline constexpr std::uint8_t kOcw2Eoi = 0x20;       // end of interrupt
inline constexpr std::uint8_t kOcw2Specific = 0x40;  // for the line in kOcw2Level, not the highest in service
inline constexpr std::uint8_t kOcw2Rotate = 0x80;    // rotating priority
inline constexpr std::uint8_t kNonSpecificEoi = kOcw2Eoi;

// --- OCW3, on the command port: bit 3 set, bit 4 clear ---
inline constexpr std::uint8_t kOcw3 = 0x08;
inline constexpr std::uint8_t kOcw3ReadIsr = 0x01;       // with kOcw3ReadRegister: ISR, else IRR
inline constexpr std::uint8_t kOcw3ReadRegister = 0x02;  // bit 0 chooses what the command port reads

}  // namespace platform::pic
