// The serial port driver: the one UART (8250, 16450, 16550 or 16550A) at
// COM1-COM4 on which the caller's modem hangs.  It programs rate and framing,
// finds out the UART kind, installs the interrupt service that fills the
// 4096-byte receive ring, runs receive flow control on RTS, offers a timed
// wait for CTS and DTR control, and on leaving puts back everything it
// changed.  Output does not pass through the driver: the remote transmit
// polls LSR and writes THR itself through the addresses stored here.
//
// Order at start-up: fill the settings, ComSetDefaults, ComResetState,
// ComSetRate, ComRaiseRts, ComFlushTransmit, ComFlushReceive, read the type
// flags.  At exit: ComFlushTransmit, ComFlushReceive, ComShutdown.
//
// A port without hardware -- a number outside 1-4, or a row of the port
// table without a base address -- is never opened: ComSetRate then programs
// no I/O address and no vector, `installed` stays false, and every other
// operation leaves the hardware alone.  The caller tells by `installed`.
#pragma once

#include <cstdint>

#include "platform/dos.h"

inline constexpr int kComPortRows = 8;
inline constexpr std::uint16_t kRxRingSize = 4096;
inline constexpr std::uint16_t kRxRingMask = 4095;
inline constexpr std::int16_t kRxHighWater = 3995;  // RTS drops once this many are held
inline constexpr std::int16_t kRxLowWater = 3595;   // RTS rises again at this many
inline constexpr int kComDivisorEntries = 10;

struct ComPortRow {
  std::uint16_t baseAddress = 0;
  std::uint16_t irqLine = 0;
  std::uint8_t interruptVector = 0;
};

struct ComPortRecord {
  // --- settings, filled by the start-up before the port is opened ---
  std::uint8_t portNumber = 0;
  std::uint32_t rate = 0;
  char parity = 0;             // 'N', 'E', 'O', 'M', 'S'; anything else means none
  std::int16_t dataBits = 0;   // 7 gives 7-bit words, anything else 8
  std::int16_t stopBits = 0;   // 1 gives one stop bit, anything else two
  bool flowControl = false;    // RTS on receive, CTS on transmit
  bool rtsRaised = false;      // receive flow control: RTS is up

  // --- port table, rows for ports 1..8 at [port - 1] ---
  ComPortRow portTable[kComPortRows] = {};

  // --- register addresses of the open port ---
  std::uint16_t rbrAddress = 0;  // RBR / THR; DLL with DLAB set
  std::uint16_t ierAddress = 0;  // IER; DLM with DLAB set
  std::uint16_t iirAddress = 0;  // IIR (read) / FCR (write)
  std::uint16_t lcrAddress = 0;
  std::uint16_t mcrAddress = 0;
  std::uint16_t lsrAddress = 0;
  std::uint16_t msrAddress = 0;
  std::uint16_t scrAddress = 0;

  // --- run-time state ---
  std::uint8_t openPort = 0;
  std::uint16_t baseAddress = 0;
  std::uint16_t irqLine = 0;
  bool installed = false;
  platform::InterruptHandler oldVector = nullptr;
  bool is8250 = false;
  bool is16450 = false;
  bool hasFifo = false;

  // --- receive ring ---
  std::uint8_t rxBuffer[kRxRingSize] = {};
  std::uint16_t rxRead = 0;
  std::uint16_t rxWrite = 0;
  std::int16_t rxCount = 0;

  // --- what the driver changed, as found ---
  bool registersSaved = false;
  std::uint8_t savedMcr = 0;
  std::uint8_t savedIer = 0;
  std::uint8_t savedLcr = 0;
  std::uint8_t savedDll = 0;
  std::uint8_t savedDlm = 0;
  std::uint8_t savedPicBit = 0;
  std::uint8_t otherMcr[kComPortRows] = {};
  bool otherMcrSaved[kComPortRows] = {};
};

extern ComPortRecord ComPort;

// Divisors for a 1.8432 MHz UART clock (rate = 115200 / divisor) and the
// rates that select entries 0-8; any other rate selects entry 9 (115200).
extern const std::uint16_t kComDivisors[kComDivisorEntries];
extern const std::uint32_t kComRates[kComDivisorEntries - 1];

void ComInit();
void ComSetDefaults();
void ComResetState();
void ComSetRate(std::uint16_t rate);
void ComReopen();
void ComRaiseRts();
bool ComCharWaiting();
char ComReadChar();  // only while ComCharWaiting
bool ComWaitCts(std::int16_t tries);
void ComFlushReceive();
void ComFlushTransmit();
void ComSetDtr(std::uint8_t state);  // 1 raises, 0 lowers, others leave DTR as it is
void ComPulseDtr();
void ComShutdown();
