/*
 * Checks the interrupt-driven serial driver register by register on emulated PC hardware. A test
 * opens a port, lets emulated time pass so that typed bytes go through the UART and the interrupt
 * handler into the ring, then reads the ring and closes the port. The driver keeps its state in
 * the global ComPort record, so tests that build a machine by hand reset that record before
 * opening. Some replace the interrupt controller or the whole port space with a recording device,
 * to check the order of accesses or that there were none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/cpu.h"
#include "platform/pc/dos.h"
#include "serial/serial.h"
#include "tests/support/case_names.h"
#include "tests/support/serial_rig.h"

namespace {

using platform::PcBoard;
using platform::UartKind;
using testing_support::BoardRig;
using testing_support::CallerRig;
using testing_support::kMs;
using testing_support::kSec;
using testing_support::OpenDriver;

// Offsets from the port's base address. While bit 7 of kLcr is set, offsets 0 and 1 reach the low
// and high divisor bytes instead of the data and interrupt enable registers.
enum Reg : std::uint16_t { kRbr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6 };

// Puts line control back after the read, since with the latch left open the next read of kIer
// would return half a divisor. Bytes 80h and 01h give 0180h.
std::uint16_t Divisor(platform::Uart& uart) {
  const std::uint8_t lcr = uart.In(kLcr);
  uart.Out(kLcr, lcr | 0x80);
  const auto divisor = static_cast<std::uint16_t>(uart.In(kRbr) | (uart.In(kIer) << 8));
  uart.Out(kLcr, lcr);
  return divisor;
}

// The counterpart of Divisor: 0180h goes out as 80h at offset 0 and 01h at offset 1, and then the
// latch is closed again.
void SetDivisor(platform::Uart& uart, std::uint16_t divisor) {
  const std::uint8_t lcr = uart.In(kLcr);
  uart.Out(kLcr, lcr | 0x80);
  uart.Out(kRbr, divisor & 0xFF);
  uart.Out(kIer, divisor >> 8);
  uart.Out(kLcr, lcr);
}

// A period of 251 shares no factor with power-of-two buffer sizes, so a lost or repeated block of
// 256 or 4096 bytes shifts the pattern and shows in a comparison.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Reads only while a byte is waiting. With flow control on, draining the ring can also raise RTS
// and let the caller send again.
std::string ReadRing() {
  std::string out;
  while (ComCharWaiting()) out.push_back(ComReadChar());
  return out;
}

// Records every access and answers like nothing is there -- or, for the
// mask port, like an 8259 that never takes the unmask.
class SpyDevice final : public platform::IoDevice {
 public:
  struct Access {
    bool write;
    std::uint16_t address;
    std::uint8_t value;
  };
  // Two spies given the same log keep the order of accesses across both devices. WritesTo counts
  // the spy's own list, which stays empty when an outside log is used.
  explicit SpyDevice(std::uint16_t first, std::vector<Access>* log = nullptr)
      : log_(log ? log : &accesses), first_(first) {}
  std::uint8_t In(std::uint16_t offset) override {
    // Logs the absolute port address: offset 1 of a spy mapped at 20h is recorded as 21h.
    log_->push_back({false, static_cast<std::uint16_t>(first_ + offset), 0});
    return 0xFF;
  }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    log_->push_back({true, static_cast<std::uint16_t>(first_ + offset), value});
  }
  int WritesTo(std::uint16_t address) const {
    int n = 0;
    for (const Access& a : accesses) n += a.write && a.address == address;
    return n;
  }
  std::vector<Access> accesses;

 private:
  std::vector<Access>* log_;
  std::uint16_t first_;
};

class DriverKindTest : public ::testing::TestWithParam<UartKind> {};

TEST_P(DriverKindTest, OpenDetectsTheKindAndLeavesIerAndMcrAsPromised) {
  const UartKind kind = GetParam();
  CallerRig rig({}, {kind, kind, kind, kind});
  OpenDriver(1, 2400);
  platform::Uart& uart = rig.board.Com(1);
  EXPECT_EQ(ComPort.is8250, kind == UartKind::k8250);
  EXPECT_EQ(ComPort.is16450, kind == UartKind::k16450);
  EXPECT_EQ(ComPort.hasFifo, kind == UartKind::k16550 || kind == UartKind::k16550A);
  // 0Dh enables the received data, line status and modem status interrupts and leaves transmitter
  // empty, bit 1, off. 0Bh in MCR is DTR, RTS and OUT2; on a PC, OUT2 lets the UART's interrupt
  // reach the bus.
  EXPECT_EQ(uart.In(kIer), 0x0D);
  EXPECT_EQ(uart.In(kMcr), 0x0B);
  EXPECT_EQ(uart.In(kLcr), 0x03);
  EXPECT_EQ(Divisor(uart), 48);
  // The top two bits of the identification register tell the kinds apart once the FIFO is enabled:
  // both set on a 16550A, only bit 7 on a 16550, neither on the older chips.
  const std::uint8_t fifoBits = kind == UartKind::k16550A ? 0xC0 : kind == UartKind::k16550 ? 0x80 : 0x00;
  EXPECT_EQ(uart.In(kIir) & 0xC0, fifoBits);
  EXPECT_TRUE(ComPort.installed);
  EXPECT_EQ(platform::dos::GetVector(0x0C), &ComInterrupt);
  // IRQ 4 is bit 4 (10h) of the master's mask, and a clear bit means open. Its vector is 08h + 4 =
  // 0Ch.
  EXPECT_EQ(platform::PortIn(0x21) & 0x10, 0x00);
  EXPECT_FALSE(ComCharWaiting());

  ComShutdown();
  EXPECT_EQ(uart.In(kIir) & 0xC0, 0x00);  // FIFO off
  EXPECT_FALSE(ComPort.installed);
  EXPECT_NE(platform::dos::GetVector(0x0C), &ComInterrupt);
  EXPECT_EQ(platform::PortIn(0x21), 0xB8);  // masked again, as found
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DriverKindTest,
                         ::testing::Values(UartKind::k8250, UartKind::k16450, UartKind::k16550, UartKind::k16550A),
                         testing_support::NameByUartKind());

TEST(SerialDriver, FifoRunsWithAnEightByteTrigger) {
  CallerRig rig;
  OpenDriver(1, 2400);
  // One byte short of the trigger, so no interrupt empties the FIFO yet. The bytes are not paced
  // at the line rate: seven characters at 2400 bit/s would take about 29 ms.
  rig.line.Type("1234567");
  rig.RunFor(2 * kMs);  // well inside four character times at 2400 bit/s
  EXPECT_EQ(ComPort.rxCount, 0);
  EXPECT_EQ(rig.board.Com(1).ReceiveFifoCount(), 7);
  rig.line.Type("8");
  rig.RunFor(kMs);
  EXPECT_EQ(ComPort.rxCount, 8);
  EXPECT_EQ(ReadRing(), "12345678");
}

TEST(SerialDriver, CharacterTimeOutEmptiesTheFifoLikeTheTriggerLevel) {
  CallerRig rig;
  OpenDriver(1, 2400);
  rig.line.Type("abc");
  // 15 ms is short of the time-out and the 5 ms that follow pass it, so the two checks bracket the
  // moment the three bytes are taken.
  rig.RunFor(15 * kMs);
  EXPECT_EQ(ComPort.rxCount, 0);
  rig.RunFor(5 * kMs);  // four 10-bit characters at 2400 bit/s take 16.7 ms
  EXPECT_EQ(ComPort.rxCount, 3);
  EXPECT_EQ(rig.board.Com(1).ReceiveFifoCount(), 0);
  EXPECT_EQ(ReadRing(), "abc");
}

TEST(SerialDriver, RegistersAsFoundComeBackAfterTwoRatesWithDtrSet) {
  BoardRig rig;
  platform::Uart& uart = rig.board.Com(1);
  // These values differ from the ones the driver sets, 03h and divisor 48, and the two divisor
  // bytes differ from each other, so a missed restore or swapped halves would show.
  uart.Out(kLcr, 0x1B);
  SetDivisor(uart, 0x0180);
  uart.Out(kMcr, 0x00);
  uart.Out(kIer, 0x00);
  OpenDriver(1, 2400);
  // The rate change opens the port again. Saving the registers a second time would record the
  // driver's own settings, and the close would then restore those.
  ComSetRate(9600);
  EXPECT_EQ(Divisor(uart), 12);
  EXPECT_EQ(ComPort.savedLcr, 0x1B);
  EXPECT_EQ(ComPort.savedDll, 0x80);
  EXPECT_EQ(ComPort.savedDlm, 0x01);
  ComShutdown();
  // MCR is the exception to the restore: it was found as 00h, but DTR stays up after the close.
  EXPECT_EQ(uart.In(kMcr), 0x01);
  EXPECT_EQ(uart.In(kIer), 0x00);
  EXPECT_EQ(uart.In(kLcr), 0x1B);
  EXPECT_EQ(Divisor(uart), 0x0180);
  EXPECT_EQ(platform::PortIn(0x21), 0xB8);
}

TEST(SerialDriver, OpenLineStaysOpenAfterClose) {
  BoardRig rig;
  // A8h is B8h with bit 4 clear, so the close must put back the mask it found and not simply mask
  // the line.
  platform::PortOut(0x21, 0xA8);  // IRQ 4 open before the door
  OpenDriver(1, 2400);
  ComShutdown();
  EXPECT_EQ(platform::PortIn(0x21), 0xA8);
}

// COM1 and COM3 share one interrupt line, COM2 and COM4 the other.
struct SharedCase {
  std::uint8_t open;
  std::uint8_t sharer;
  std::uint8_t other;  // a port on the other line
};

class SharedLineTest : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedLineTest, OtherPortOnTheLineLosesOut2UntilClose) {
  BoardRig rig;
  rig.board.Com(GetParam().sharer).Out(kMcr, 0x0B);
  rig.board.Com(GetParam().other).Out(kMcr, 0x0B);
  OpenDriver(GetParam().open, 9600);
  // 0Bh becomes 03h: only OUT2 is cleared, which takes that port off the shared line while its DTR
  // and RTS stay up.
  EXPECT_EQ(rig.board.Com(GetParam().sharer).In(kMcr), 0x03);
  EXPECT_EQ(rig.board.Com(GetParam().other).In(kMcr), 0x0B);
  ComSetRate(2400);  // saved once: the reopen keeps the value found first
  EXPECT_EQ(ComPort.otherMcr[GetParam().sharer], 0x0B);
  ComShutdown();
  EXPECT_EQ(rig.board.Com(GetParam().sharer).In(kMcr), 0x0B);
  EXPECT_FALSE(ComPort.otherMcrSaved[GetParam().sharer]);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SharedLineTest, ::testing::Values(SharedCase{1, 3, 2}, SharedCase{2, 4, 1}),
                         [](const auto& info) {
                           const SharedCase& c = info.param;
                           return "Com" + std::to_string(c.open) + "AndCom" + std::to_string(c.sharer);
                         });

struct RateCase {
  std::uint16_t rate;
  std::uint16_t divisor;
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTest, RateSelectsItsDivisor) {
  BoardRig rig;
  OpenDriver(1, GetParam().rate);
  EXPECT_EQ(Divisor(rig.board.Com(1)), GetParam().divisor);
}

// Apart from 0 and 14400, which both select divisor 1, the divisor is 115200 / rate with the
// fraction dropped: 115200 / 110 is 1047.27 and gives 1047.
INSTANTIATE_TEST_SUITE_P(Table, RateTest,
                         ::testing::Values(RateCase{0, 1}, RateCase{14400, 1}, RateCase{38400, 3}, RateCase{57600, 2},
                                           RateCase{110, 1047}, RateCase{300, 384}, RateCase{1200, 96},
                                           RateCase{2400, 48}, RateCase{4800, 24}, RateCase{9600, 12},
                                           RateCase{19200, 6}),
                         [](const auto& info) { return std::to_string(info.param.rate) + "Bps"; });

TEST(SerialDriver, RequestForHundredTenRunsAtHundredTen) {
  BoardRig rig;
  OpenDriver(1, 110);
  EXPECT_EQ(rig.board.Com(1).BitsPerSecond(), 110u);
}

// The expected byte also fixes how unusual settings come out. Data sizes 5 and 6 give 8 data bits,
// a stop count of 0 sets the two-stop bit just as 2 does, and a lower-case 'e' means no parity. So
// M, 5, 0 gives 2Fh: 03h for 8 bits, 04h for two stops, 28h for mark parity.
struct FramingCase {
  char parity;
  std::int16_t dataBits;
  std::int16_t stopBits;
  std::uint8_t lcr;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, SettingsGiveTheLineControl) {
  BoardRig rig;
  ComPort.parity = GetParam().parity;
  ComPort.dataBits = GetParam().dataBits;
  ComPort.stopBits = GetParam().stopBits;
  ComPort.portNumber = 1;
  // The settings are filled in before these three calls, so the test also relies on them leaving
  // the framing and port number alone.
  ComInit();
  ComSetDefaults();
  ComResetState();
  ComSetRate(2400);
  EXPECT_EQ(rig.board.Com(1).In(kLcr), GetParam().lcr);
}

INSTANTIATE_TEST_SUITE_P(Table, FramingTest,
                         ::testing::Values(FramingCase{'N', 8, 1, 0x03}, FramingCase{'E', 7, 1, 0x1A},
                                           FramingCase{'O', 8, 2, 0x0F}, FramingCase{'M', 5, 0, 0x2F},
                                           FramingCase{'S', 6, 1, 0x3B}, FramingCase{'e', 8, 1, 0x03}),
                         [](const auto& info) {
                           return std::to_string(info.param.dataBits) + info.param.parity +
                                  std::to_string(info.param.stopBits);
                         });

TEST(SerialDriver, FullRingKeepsTheOldestAndLosesTheNewest) {
  CallerRig rig;
  OpenDriver(1, 19200, false);
  const std::string input = Pattern(5000);
  rig.line.Type(input);
  rig.RunFor(100 * kMs);
  // The ring holds 4095 bytes, so the last 905 of the 5000 are dropped.
  EXPECT_EQ(ComPort.rxCount, 4095);
  EXPECT_EQ(rig.line.Waiting(), 0u);                  // without flow control the rest was received and lost
  EXPECT_EQ(rig.board.Com(1).In(kMcr) & 0x02, 0x02);  // RTS never dropped
  EXPECT_EQ(ReadRing(), input.substr(0, 4095));
}

TEST(SerialDriver, RtsDropsAtTheHighMarkAndRisesAtTheLowMark) {
  CallerRig rig;
  OpenDriver(1, 19200);
  platform::Uart& uart = rig.board.Com(1);
  const std::string input = Pattern(5000);
  rig.line.Type(input);
  rig.RunFor(100 * kMs);
  EXPECT_EQ(uart.In(kMcr) & 0x02, 0x00);
  EXPECT_FALSE(ComPort.rtsRaised);
  ASSERT_GE(ComPort.rxCount, kRxHighWater);
  // The count may pass the high mark, because bytes already in the FIFO when RTS drops still have
  // to go into the ring.
  EXPECT_LE(ComPort.rxCount, kRxHighWater + platform::Uart::kFifoSize);
  // Nothing lost and nothing piled up: what the ring and FIFO lack is still with the caller.
  EXPECT_EQ(rig.line.Waiting() + static_cast<std::size_t>(ComPort.rxCount) + uart.ReceiveFifoCount(), 5000u);

  // Reading stops one byte above the low mark, where RTS must still be down; the next read reaches
  // the mark and raises it. The gap between the marks keeps RTS from switching on every byte.
  std::string out;
  while (ComPort.rxCount > kRxLowWater + 1) out.push_back(ComReadChar());
  EXPECT_EQ(uart.In(kMcr) & 0x02, 0x00);
  out.push_back(ComReadChar());
  EXPECT_EQ(ComPort.rxCount, kRxLowWater);
  EXPECT_EQ(uart.In(kMcr) & 0x02, 0x02);
  EXPECT_TRUE(ComPort.rtsRaised);
  while (out.size() < input.size()) {
    rig.RunFor(10 * kMs);
    out += ReadRing();
  }
  EXPECT_EQ(out, input);
}

TEST(SerialDriver, MegabyteFloodWhileTheDoorDoesNotReadLosesNothing) {
  CallerRig rig;
  OpenDriver(1, 19200);
  // 1048576 bytes are about 256 times what the ring holds, so RTS has to drop and rise many times
  // before all of it is through.
  const std::string input = Pattern(1 << 20);
  rig.line.Type(input);
  rig.RunFor(5 * kSec);
  EXPECT_EQ(rig.line.Waiting() + static_cast<std::size_t>(ComPort.rxCount) + rig.board.Com(1).ReceiveFifoCount(),
            input.size());
  std::string out;
  while (out.size() < input.size()) {
    out += ReadRing();
    rig.RunFor(kMs);
  }
  EXPECT_EQ(out.size(), input.size());
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two megabyte strings.
  EXPECT_TRUE(out == input);
}

TEST(SerialDriver, SharedLineInterruptWithNothingPendingIsOnlyAcknowledged) {
  CallerRig rig;
  OpenDriver(1, 2400);
  rig.board.Pic().SetIrqLevel(4, true);  // COM3's card, say, pulls the line
  platform::PortIn(0x21);                // an instruction boundary: the interrupt is taken
  // The cleared request bit shows the interrupt was taken, the cleared in-service bit that it was
  // ended. Left in service, IRQ 4 would block itself and the lower priorities.
  EXPECT_EQ(rig.board.Pic().master().isr, 0x00);
  EXPECT_EQ(rig.board.Pic().master().irr, 0x00);
  rig.board.Pic().SetIrqLevel(4, false);
  EXPECT_EQ(ComPort.rxWrite, 0);
  EXPECT_EQ(ComPort.rxCount, 0);
  EXPECT_EQ(rig.board.Com(1).In(kIer), 0x0D);
  EXPECT_EQ(rig.board.Com(1).In(kMcr), 0x0B);
}

struct EoiCase {
  std::uint16_t irq;
  std::uint8_t vector;
  std::vector<std::uint16_t> commandWrites;
};

class EoiTest : public ::testing::TestWithParam<EoiCase> {};

TEST_P(EoiTest, SlaveIsAcknowledgedBeforeMaster) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  std::vector<SpyDevice::Access> log;
  SpyDevice master(0x20, &log), slave(0xA0, &log);
  machine->bus().Map(0x20, 2, &master);
  machine->bus().Map(0xA0, 2, &slave);
  platform::Uart uart(*machine, UartKind::k16550A);
  machine->bus().Map(0x3F8, 8, &uart);
  ComPort = ComPortRecord{};
  ComSetDefaults();
  // Moves COM1 to the line under test by changing its table entries; this has to come before
  // ComSetRate, which opens the port.
  ComPort.portIrq[1] = static_cast<std::uint8_t>(GetParam().irq);
  ComPort.portVector[1] = GetParam().vector;
  ComPort.portNumber = 1;
  ComSetRate(2400);
  for (char c : std::string("8 bytes!")) uart.Receive(static_cast<std::uint8_t>(c));  // the trigger level
  // Drops the mask accesses made during the open, so that the log holds only what the handler
  // does.
  log.clear();
  // No interrupt controller is attached here, so the test calls the handler itself, through the
  // vector the driver was told to use.
  platform::dos::GetVector(GetParam().vector)();
  std::vector<std::uint16_t> writes;
  for (const auto& a : log) {
    EXPECT_TRUE(a.write);
    EXPECT_EQ(a.value, 0x20);
    writes.push_back(a.address);
  }
  EXPECT_EQ(writes, GetParam().commandWrites);
  EXPECT_EQ(ReadRing(), "8 bytes!");
  ComShutdown();
}

INSTANTIATE_TEST_SUITE_P(Lines, EoiTest, ::testing::Values(EoiCase{4, 0x0C, {0x20}}, EoiCase{10, 0x72, {0xA0, 0x20}}),
                         [](const auto& info) { return "Irq" + std::to_string(info.param.irq); });

TEST(SerialDriver, SlaveLineInterruptRunsThroughTheCascade) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  platform::Pic8259Pair pic(machine->bus());
  machine->SetInterruptController(&pic);
  platform::Uart uart(*machine, UartKind::k16550A);
  uart.SetInterruptOutput([&pic](bool level) { pic.SetIrqLevel(10, level); });
  machine->bus().Map(0x3F8, 8, &uart);
  ComPort = ComPortRecord{};
  ComSetDefaults();
  ComPort.portIrq[1] = 10;
  ComPort.portVector[1] = 0x72;
  ComPort.portNumber = 1;
  ComSetRate(2400);
  // FBh has only bit 2 clear, which is IRQ 10 less the slave's first line, 8.
  EXPECT_EQ(platform::PortIn(0xA1), 0xFB);
  for (char c : std::string("cascade!")) uart.Receive(static_cast<std::uint8_t>(c));
  // The value read does not matter; the port access gives the machine a point at which to take the
  // pending interrupt.
  platform::PortIn(0x3FD);
  EXPECT_EQ(ReadRing(), "cascade!");
  EXPECT_EQ(pic.master().isr, 0);
  EXPECT_EQ(pic.slave().isr, 0);
  ComShutdown();
  EXPECT_EQ(platform::PortIn(0xA1), 0xFF);
  // The controller is declared after the machine and so is destroyed first; detaching it keeps the
  // machine from holding a pointer to a dead object.
  machine->SetInterruptController(nullptr);
}

TEST(SerialDriver, UnmaskGivesUpAfterElevenWrites) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  SpyDevice stubborn(0x20);  // the mask always reads FFh
  machine->bus().Map(0x20, 2, &stubborn);
  platform::Uart uart(*machine, UartKind::k16550A);
  machine->bus().Map(0x3F8, 8, &uart);
  ComPort = ComPortRecord{};
  OpenDriver(1, 2400);
  // Each write is followed by a mask that still reads as closed, so the driver stops after eleven
  // and finishes the open anyway. The count is taken before ComShutdown, so writes made at the
  // close are not in it.
  EXPECT_EQ(stubborn.WritesTo(0x21), 11);
  EXPECT_TRUE(ComPort.installed);
  EXPECT_EQ(uart.In(kMcr), 0x0B);
  EXPECT_EQ(uart.In(kIer), 0x0D);
  ComShutdown();
}

class RefusedPortTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(RefusedPortTest, PortWithoutHardwareIsNeverTouched) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  SpyDevice everything(0);
  // Covers ports 0 to FFFEh, so an access computed from a missing table entry is recorded wherever
  // in that range it lands.
  machine->bus().Map(0, 0xFFFF, &everything);
  ComPort = ComPortRecord{};
  // 08h is the vector of IRQ 0, where a line number of zero would lead; 0Ch is the one COM1 uses.
  const platform::InterruptHandler before08 = platform::dos::GetVector(0x08);
  const platform::InterruptHandler before0C = platform::dos::GetVector(0x0C);
  OpenDriver(GetParam(), 2400);
  EXPECT_FALSE(ComPort.installed);
  ComSetDtr(0);
  ComPulseDtr();
  EXPECT_FALSE(ComWaitCts(5));
  ComFlushTransmit();
  ComFlushReceive();
  ComShutdown();
  // The streamed text is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(everything.accesses.empty())
      << everything.accesses.size() << " accesses, first at " << std::hex << everything.accesses.front().address;
  EXPECT_EQ(platform::dos::GetVector(0x08), before08);
  EXPECT_EQ(platform::dos::GetVector(0x0C), before0C);
}

INSTANTIATE_TEST_SUITE_P(Numbers, RefusedPortTest, ::testing::Values(0, 5, 8, 9, 255),
                         [](const auto& info) { return "Com" + std::to_string(info.param); });

TEST(SerialDriver, ShutdownBeforeAnyOpenChangesNothing) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  SpyDevice everything(0);
  machine->bus().Map(0, 0xFFFF, &everything);
  // Starts from a fresh record, so that an installed flag left by an earlier test cannot make the
  // shutdown act.
  ComPort = ComPortRecord{};
  ComInit();
  ComSetDefaults();
  ComResetState();
  ComShutdown();
  EXPECT_TRUE(everything.accesses.empty());
}

TEST(SerialDriver, WaitForCtsCountsPollsOfTwentyMilliseconds) {
  CallerRig rig;
  OpenDriver(1, 2400);
  platform::MicroTime start = rig.Now();
  // With no polls allowed the wait fails at once, although CTS is up, as the next call shows. That
  // call succeeds after a single poll of 20 ms, and with CTS down all five run out: 5 x 20 = 100
  // ms.
  EXPECT_FALSE(ComWaitCts(0));
  EXPECT_EQ(rig.Now(), start);
  EXPECT_TRUE(ComWaitCts(5));
  EXPECT_EQ(rig.Now() - start, 20 * kMs);
  rig.line.SetCanSend(false);
  start = rig.Now();
  EXPECT_FALSE(ComWaitCts(5));
  EXPECT_EQ(rig.Now() - start, 100 * kMs);
}

TEST(SerialDriver, DtrControlAndFlushes) {
  CallerRig rig;
  OpenDriver(1, 2400, false);
  platform::Uart& uart = rig.board.Com(1);
  uart.Out(kMcr, 0x09);  // RTS down behind the driver's back
  ComFlushReceive();     // raises it, flow control or not
  EXPECT_EQ(uart.In(kMcr), 0x0B);
  // An argument of 2 leaves DTR up and the rest of MCR as it was.
  ComSetDtr(2);
  EXPECT_EQ(uart.In(kMcr), 0x0B);
  // Turns on the transmitter empty interrupt, bit 1, which the flush has to switch off without
  // touching the other three: 0Fh becomes 0Dh.
  uart.Out(kIer, 0x0F);
  ComFlushTransmit();
  EXPECT_EQ(uart.In(kIer), 0x0D);

  const platform::MicroTime start = rig.Now();
  ComPulseDtr();
  EXPECT_EQ(rig.Now() - start, 500 * kMs);
  EXPECT_EQ(uart.In(kMcr), 0x0B);
  EXPECT_EQ(rig.line.HangUps(), 1);  // the modem hung up on the drop
  // Bit 7 of the modem status is carrier detect. It stays down although DTR is up again, because
  // the modem ended the call.
  EXPECT_EQ(uart.In(kMsr) & 0x80, 0x00);
}

}  // namespace
