// The driver's own steps, shared by its files (and reachable by its tests).
#pragma once

#include <cstdint>

#include "serial/serial.h"

inline constexpr std::uint16_t kPicMasterCommand = 0x20;
inline constexpr std::uint16_t kPicMasterMask = 0x21;
inline constexpr std::uint16_t kPicSlaveCommand = 0xA0;
inline constexpr std::uint16_t kPicSlaveMask = 0xA1;
// Data for a command port, not an address, though it equals kPicMasterCommand.
inline constexpr std::uint8_t kPicEndOfInterrupt = 0x20;

// While this bit is set in LCR, the first two UART addresses reach the divisor latch instead of
// the data and interrupt enable registers, so it must be cleared before normal use.
inline constexpr std::uint8_t kLcrDlab = 0x80;
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut2 = 0x08;
inline constexpr std::uint8_t kIerThrEmpty = 0x02;
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kMsrCts = 0x10;

void ComOpen(std::uint8_t port, int divisorEntry, char parity, int wordSelect, int stopSelect);
void ComClose();
void ComSetLine(std::uint8_t lineControl, int divisorEntry);
void ComDetectUart();
void ComFifoOff();
void ComInterrupt();

// The 8259 mask register and bit of an IRQ line.
inline std::uint16_t ComPicMaskPort(std::uint16_t irqLine) { return irqLine < 8 ? kPicMasterMask : kPicSlaveMask; }
inline std::uint8_t ComPicBit(std::uint16_t irqLine) { return static_cast<std::uint8_t>(1u << (irqLine & 7)); }
