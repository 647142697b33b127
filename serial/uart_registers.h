// The PC's serial hardware as the driver programs it: the standard COM port
// addresses, the 8250-family register offsets and bits, and the 8259
// interrupt controllers' ports.  Everything of the door that touches a UART
// or a PIC names its bits from here.
#pragma once

#include <cstdint>

// I/O base addresses of COM1-COM4; COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
inline constexpr std::uint16_t kComBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Register offsets from a port's base address.
inline constexpr std::uint16_t kRbrThrOffset = 0;  // with DLAB: divisor latch, low byte
inline constexpr std::uint16_t kIerOffset = 1;     // with DLAB: divisor latch, high byte
inline constexpr std::uint16_t kIirFcrOffset = 2;
inline constexpr std::uint16_t kLcrOffset = 3;
inline constexpr std::uint16_t kMcrOffset = 4;
inline constexpr std::uint16_t kLsrOffset = 5;
inline constexpr std::uint16_t kMsrOffset = 6;
inline constexpr std::uint16_t kScrOffset = 7;

// Interrupt enable register.
inline constexpr std::uint8_t kIerReceivedData = 0x01;
inline constexpr std::uint8_t kIerTransmitterEmpty = 0x02;
inline constexpr std::uint8_t kIerLineStatus = 0x04;
inline constexpr std::uint8_t kIerModemStatus = 0x08;

// Interrupt identification register.
inline constexpr std::uint8_t kIirNothingPending = 0x01;
inline constexpr std::uint8_t kIirIdentity = 0x06;  // bits 1-2; bit 3 (character time-out) is not among them
inline constexpr std::uint8_t kIirFifosEnabled = 0x80;

// FIFO control register.
inline constexpr std::uint8_t kFcrEnable = 0x01;
inline constexpr std::uint8_t kFcrTrigger8 = 0x80;  // receive interrupt at 8 bytes

// Line control register.
inline constexpr std::uint8_t kLcrWord7 = 0x02;
inline constexpr std::uint8_t kLcrWord8 = 0x03;
inline constexpr std::uint8_t kLcrTwoStopBits = 0x04;
inline constexpr std::uint8_t kLcrParityOdd = 0x08;
inline constexpr std::uint8_t kLcrParityEven = 0x18;
inline constexpr std::uint8_t kLcrParityMark = 0x28;
inline constexpr std::uint8_t kLcrParitySpace = 0x38;
inline constexpr std::uint8_t kLcrDlab = 0x80;

// Modem control register.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut2 = 0x08;  // gates the UART's interrupt onto the bus

// Line status register.
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrTransmitterEmpty = 0x20;  // THR can take a byte

// Modem status register.
inline constexpr std::uint8_t kMsrClearToSend = 0x10;
inline constexpr std::uint8_t kMsrCarrierDetect = 0x80;

// Scratch register test value: an 8250 has no scratch register.
inline constexpr std::uint8_t kScratchTestValue = 0x7B;

// The 8259 interrupt controllers: command and mask ports, end of interrupt.
inline constexpr std::uint16_t kMasterPicCommand = 0x20;
inline constexpr std::uint16_t kMasterPicMask = 0x21;
inline constexpr std::uint16_t kSlavePicCommand = 0xA0;
inline constexpr std::uint16_t kSlavePicMask = 0xA1;
inline constexpr std::uint8_t kPicEndOfInterrupt = 0x20;
