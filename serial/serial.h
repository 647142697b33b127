// Serial port driver: the one PC serial port the caller's modem is on.  It
// programs the UART (8250, 16450, 16550 or 16550A at a standard COM address),
// detects its kind, installs the interrupt service that fills the 4096-byte
// receive ring, runs RTS receive flow control, offers a timed wait for CTS,
// and on leaving puts back everything it changed, with DTR raised.
#pragma once

#include <cstdint>

#include "platform/pc/dos.h"

inline constexpr std::uint16_t kRxBufferSize = 4096;
inline constexpr std::uint16_t kRxMask = 4095;
inline constexpr std::int16_t kRxHighWater = 3995;  // RTS drops at or above
inline constexpr std::int16_t kRxLowWater = 3595;   // RTS rises at or below
inline constexpr int kPortTableSize = 8;

struct ComPortRecord {
  // Settings, written by the serial start-up before the port opens.
  std::uint8_t portNumber;
  std::uint32_t rate;
  char parity;
  std::uint16_t dataBits;
  std::uint16_t stopBits;
  bool flowControl;
  bool rtsRaised;
  // Port table, loaded by ComSetDefaults.
  std::uint16_t portBase[kPortTableSize + 1];
  std::uint8_t portIrq[kPortTableSize + 1];
  std::uint8_t portVector[kPortTableSize + 1];
  // Register addresses of the open port.
  std::uint16_t rbrThr;
  std::uint16_t ier;
  std::uint16_t iirFcr;
  std::uint16_t lcr;
  std::uint16_t mcr;
  std::uint16_t lsr;
  std::uint16_t msr;
  std::uint16_t scr;
  // Run-time state.
  std::uint8_t openPort;
  std::uint16_t baseAddress;
  std::uint16_t irqLine;
  bool installed;
  platform::InterruptHandler oldVector;
  bool is8250;
  bool is16450;
  bool hasFifo;
  // Receive ring, filled by the interrupt service.
  std::uint8_t rxBuffer[kRxBufferSize];
  std::uint16_t rxRead;
  std::uint16_t rxWrite;
  std::int16_t rxCount;
  // What the driver changed, for putting back.
  bool registersSaved;
  std::uint8_t savedMcr;
  std::uint8_t savedIer;
  std::uint8_t savedLcr;
  std::uint8_t savedDll;
  std::uint8_t savedDlm;
  std::uint8_t savedPicBit;
  std::uint8_t otherMcr[kPortTableSize + 1];
  bool otherMcrSaved[kPortTableSize + 1];
};

// All zero when the program is loaded.
extern ComPortRecord ComPort;
void ComClearPort();

void ComInit();
void ComSetDefaults();
void ComResetState();
void ComSetRate(std::uint16_t rate);
void ComReopen();
void ComRaiseRts();
bool ComCharWaiting();
char ComReadChar();
bool ComWaitCts(std::int16_t tries);
void ComFlushReceive();
void ComFlushTransmit();
void ComSetDtr(std::uint8_t state);
void ComPulseDtr();
void ComShutdown();
// True for a port number the port table gives an address.
bool ComPortExists(std::uint8_t port);

// Internal to the driver.
void ComOpen(std::uint8_t port, std::uint8_t divisorEntry, char parity, std::uint8_t wordSelect,
             std::uint8_t stopSelect);
void ComClose();
void ComSetLine(std::uint8_t lineControl, std::uint8_t divisorEntry);
void ComDetectUart();
void ComFifoOff();
void ComSetRtsLine(bool raised);
void ComInterrupt();
