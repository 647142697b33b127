// The 8250-family serial chip's registers as the PC sees them: their offsets
// from the port's base address and the meaning of their bits, stated once for
// the chip model and for whatever reads or writes the chip's values.
#pragma once

#include <cstdint>

namespace platform::uart {

// --- offsets from the base address ---
inline constexpr std::uint16_t kRbr = 0;  // receive buffer (read); DLL while LCR.DLAB is set
inline constexpr std::uint16_t kThr = 0;  // transmit holding register (write); DLL while LCR.DLAB is set
inline constexpr std::uint16_t kIer = 1;  // interrupt enable; DLM while LCR.DLAB is set
inline constexpr std::uint16_t kIir = 2;  // interrupt identification (read)
inline constexpr std::uint16_t kFcr = 2;  // FIFO control (write; 16550 and 16550A only)
inline constexpr std::uint16_t kLcr = 3;  // line control
inline constexpr std::uint16_t kMcr = 4;  // modem control
inline constexpr std::uint16_t kLsr = 5;  // line status
inline constexpr std::uint16_t kMsr = 6;  // modem status
inline constexpr std::uint16_t kScr = 7;  // scratch (not on the 8250)
inline constexpr std::uint16_t kRegisterCount = 8;

// The divisor latch divides the 1.8432 MHz crystal, already divided by 16.
inline constexpr std::uint32_t kDivisorBase = 115200;

// --- IER ---
inline constexpr std::uint8_t kIerReceivedData = 0x01;  // also the FIFO's character time-out
inline constexpr std::uint8_t kIerThrEmpty = 0x02;
inline constexpr std::uint8_t kIerLineStatus = 0x04;
inline constexpr std::uint8_t kIerModemStatus = 0x08;
inline constexpr std::uint8_t kIerDefined = 0x0F;  // the upper four bits read as zero

// --- IIR: bits 0-3 name the highest-priority pending condition ---
inline constexpr std::uint8_t kIirNoInterrupt = 0x01;
inline constexpr std::uint8_t kIirModemStatus = 0x00;
inline constexpr std::uint8_t kIirThrEmpty = 0x02;
inline constexpr std::uint8_t kIirReceivedData = 0x04;
inline constexpr std::uint8_t kIirLineStatus = 0x06;
inline constexpr std::uint8_t kIirTimeout = 0x0C;  // 16550 and 16550A, FIFO on
// Bits 6-7 while the FIFO is on: only bit 7 on the 16550, whose FIFO is
// unreliable; both on the 16550A.
inline constexpr std::uint8_t kIirFifoOn16550 = 0x80;
inline constexpr std::uint8_t kIirFifoOn16550A = 0xC0;

// --- FCR ---
inline constexpr std::uint8_t kFcrEnable = 0x01;
inline constexpr std::uint8_t kFcrClearReceive = 0x02;
inline constexpr std::uint8_t kFcrClearTransmit = 0x04;
inline constexpr std::uint8_t kFcrTriggerMask = 0xC0;  // receive trigger level: 1, 4, 8, 14 bytes
inline constexpr int kFcrTriggerShift = 6;

// --- LCR ---
inline constexpr std::uint8_t kLcrWordLengthMask = 0x03;  // 5 + value data bits
inline constexpr std::uint8_t kLcrTwoStopBits = 0x04;     // 1.5 with 5-bit words
inline constexpr std::uint8_t kLcrParityEnable = 0x08;
inline constexpr std::uint8_t kLcrEvenParity = 0x10;
inline constexpr std::uint8_t kLcrStickParity = 0x20;
inline constexpr std::uint8_t kLcrBreak = 0x40;
inline constexpr std::uint8_t kLcrDlab = 0x80;  // offsets 0 and 1 reach the divisor latch
inline constexpr std::uint8_t kLcr8N1 = 0x03;

// --- MCR ---
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut1 = 0x04;
inline constexpr std::uint8_t kMcrOut2 = 0x08;  // on a PC card: gates the interrupt onto the bus
inline constexpr std::uint8_t kMcrLoopback = 0x10;
inline constexpr std::uint8_t kMcrDefined = 0x1F;  // the upper three bits read as zero

// --- LSR ---
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrOverrun = 0x02;
inline constexpr std::uint8_t kLsrParityError = 0x04;
inline constexpr std::uint8_t kLsrFramingError = 0x08;
inline constexpr std::uint8_t kLsrBreak = 0x10;
inline constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
inline constexpr std::uint8_t kLsrThrEmpty = 0x20;
inline constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;  // THR and the shift register

// --- MSR ---
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;
inline constexpr std::uint8_t kMsrTrailingRi = 0x04;  // RI fell; RI rising is no event
inline constexpr std::uint8_t kMsrDeltaDcd = 0x08;
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRi = 0x40;
inline constexpr std::uint8_t kMsrDcd = 0x80;

}  // namespace platform::uart
