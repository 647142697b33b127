/*
 * Drives an emulated serial chip through its eight registers and checks what the chip, the device
 * on its line and its interrupt output do in return. Each test first calls Make, which builds the
 * chip and wires it to the test machine, the fake peer and the irq flag; before that, uart is
 * null. Bytes from the line enter through Receive and are read at kRbr, while bytes written to
 * kRbr end up in peer.sent. Many register reads also clear a condition, so the order of the In
 * calls is part of what is tested.
 */
#include "platform/hw/uart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::SerialPeer;
using platform::Uart;
using platform::UartKind;

// Some offsets have several meanings. Offset 0 is the receive buffer when read, the transmit
// register when written and the low divisor byte while DLAB is set. Offset 1 is then the high
// divisor byte. Offset 2 reads as IIR but writes to FCR, so Out(kIir, ...) below sets up the FIFO.
enum Reg : std::uint16_t { kRbr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };

class FakePeer final : public SerialPeer {
 public:
  void Connect(platform::SerialPort* p) override { port = p; }
  StatusLines Lines() const override { return lines; }
  void ControlLinesChanged(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  void LineSettingsChanged(std::uint32_t bps, std::uint8_t lc) override { told.push_back({bps, lc}); }
  bool ReadyToTransmit() const override { return ready; }
  void Transmit(std::uint8_t b) override { sent.push_back(static_cast<char>(b)); }
  // Hands over what it holds at once, as a real serial device does.
  void ReceiverHasRoom() override {
    // Counted even when nothing is waiting, so tests can tell how often the chip announced room.
    // The loop stops as soon as the chip is full and keeps the remaining bytes for the next call.
    ++roomCalls;
    while (!waiting.empty() && port->CanReceive()) {
      port->Receive(static_cast<std::uint8_t>(waiting.front()));
      waiting.erase(0, 1);
    }
  }

  void SetLines(bool cts, bool dsr, bool ri, bool dcd) {
    // The new lines are stored first, because the notification carries no values and the chip has
    // to ask for them through Lines().
    lines = {cts, dsr, ri, dcd};
    port->StatusLinesChanged();
  }

  platform::SerialPort* port = nullptr;
  StatusLines lines;
  // Ready by default, so a byte written to the chip goes out at once unless a test holds it back.
  bool ready = true;
  bool dtr = false;
  bool rts = false;
  std::string sent;
  std::string waiting;
  int roomCalls = 0;
  struct Told {
    std::uint32_t bps;
    std::uint8_t lineControl;
    bool operator==(const Told&) const = default;
  };
  std::vector<Told> told;
};

class UartTest : public ::testing::Test {
 protected:
  // Without a peer the port stays empty, as for a connector with nothing attached.
  void Make(UartKind kind, bool withPeer = true) {
    uart = std::make_unique<Uart>(*machine, kind);
    uart->SetInterruptOutput([this](bool level) { irq = level; });
    machine->AddSource(uart.get());
    if (withPeer) uart->Plug(&peer);
  }
  void TearDown() override {
    // The machine was given a bare pointer, and uart, declared after it, is destroyed first.
    // Taking the source out here keeps the machine from holding a pointer to a destroyed chip. A
    // test that never called Make has nothing to remove.
    if (uart) machine->RemoveSource(uart.get());
  }
  std::uint8_t In(Reg r) { return uart->In(r); }
  void Out(Reg r, std::uint8_t v) { uart->Out(r, v); }
  // Hands the bytes over without asking CanReceive, which is what lets tests cause an overrun.
  void Receive(std::string_view bytes) {
    for (char c : bytes) uart->Receive(static_cast<std::uint8_t>(c));
  }
  void RunFor(platform::MicroTime micros) { machine->WaitUntil(machine->clock().Now() + micros, false); }

  testing_support::TempDir dir;
  std::unique_ptr<platform::Machine> machine = platform::Machine::ForTest(dir.path());
  FakePeer peer;
  std::unique_ptr<Uart> uart;
  bool irq = false;
};

// How software tells the chips apart: the 8250 has no scratch register, so 0xFF comes back. With
// the FIFO switched on, the two top bits of IIR read 00 on chips without one, 10 on the 16550 and
// 11 on the 16550A.
struct KindCase {
  UartKind kind;
  std::uint8_t scratchReads;
  std::uint8_t iirAfterFifoOn;
};

class UartKindTest : public UartTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(UartKindTest, ScratchRegisterAndFifoBitsTellTheKind) {
  Make(GetParam().kind);
  Out(kScr, 0x7B);
  EXPECT_EQ(In(kScr), GetParam().scratchReads);
  Out(kIir, 0x81);
  EXPECT_EQ(In(kIir), GetParam().iirAfterFifoOn);
  // With the FIFO off again the top bits vanish on every kind, leaving 0x01, no interrupt pending.
  Out(kIir, 0x00);
  EXPECT_EQ(In(kIir), 0x01);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, UartKindTest,
                         ::testing::Values(KindCase{UartKind::k8250, 0xFF, 0x01},
                                           KindCase{UartKind::k16450, 0x7B, 0x01},
                                           KindCase{UartKind::k16550, 0x7B, 0x81},
                                           KindCase{UartKind::k16550A, 0x7B, 0xC1}),
                         testing_support::NameByUartKind());

// The divisor 0x30 is 48, and 115200 / 48 = 2400. The two divisor bytes are written one after the
// other, so the peer hears nothing until DLAB clears and never sees a half-set rate. The later
// write of 0x1B changes only the format, and is reported with the same rate.
TEST_F(UartTest, DivisorLatchBehindDlabAndSettingsToldOnceDlabClears) {
  Make(UartKind::k16550A);
  // Drops whatever plugging in reported, so that only the writes below count.
  peer.told.clear();
  // 0x83 is DLAB together with 0x03, eight data bits, no parity and one stop bit.
  Out(kLcr, 0x83);
  Out(kIer, 0x00);  // DLM
  Out(kRbr, 0x30);  // DLL
  EXPECT_EQ(In(kRbr), 0x30);
  EXPECT_EQ(In(kIer), 0x00);
  EXPECT_TRUE(peer.told.empty());
  Out(kLcr, 0x03);
  EXPECT_EQ(In(kIer), 0x00);  // IER again, untouched by the DLM write
  Out(kLcr, 0x1B);
  EXPECT_EQ(peer.told, (std::vector<FakePeer::Told>{{2400, 0x03}, {2400, 0x1B}}));
  EXPECT_EQ(uart->BitsPerSecond(), 2400u);
}

// All four conditions are raised together, and IIR names the highest one left: 0x06 line status,
// 0x04 received data, 0x02 transmit register empty, 0x00 modem status, then 0x01 for none. Each
// goes away by its own read, so swapping two reads would change the codes that follow.
TEST_F(UartTest, PendingConditionsComeOutInPriorityOrder) {
  Make(UartKind::k16450);
  Out(kMcr, 0x08);
  Out(kIer, 0x0F);  // THR empty: pending at once
  Receive("ab");    // the second byte overruns RBR
  peer.SetLines(true, false, false, false);
  EXPECT_TRUE(irq);
  EXPECT_EQ(In(kIir), 0x06);
  EXPECT_EQ(In(kLsr), 0x63);  // data ready, overrun, THR and transmitter empty
  EXPECT_EQ(In(kIir), 0x04);
  EXPECT_EQ(In(kRbr), 'b');   // without a FIFO the newer byte overwrote RBR
  EXPECT_EQ(In(kIir), 0x02);  // this read clears the THR-empty condition
  EXPECT_EQ(In(kIir), 0x00);
  EXPECT_EQ(In(kMsr), 0x11);  // CTS with its delta
  EXPECT_EQ(In(kIir), 0x01);
  EXPECT_FALSE(irq);
}

// The two top bits of FCR choose the level, 1, 4, 8 or 14 bytes, and bit 0 switches the FIFO on:
// 0x81 is the choice 10, level 8, with the FIFO on.
struct TriggerCase {
  std::uint8_t fcr;
  int level;
};

class UartTriggerTest : public UartTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(UartTriggerTest, ReceivedDataInterruptAtTheTriggerLevel) {
  Make(UartKind::k16550A);
  Out(kIir, GetParam().fcr);
  Out(kMcr, 0x08);
  Out(kIer, 0x01);
  // One byte short of the level, which for level 1 means no byte at all. No time passes here, so
  // the timeout cannot raise the interrupt instead.
  Receive(std::string(static_cast<std::size_t>(GetParam().level - 1), 'x'));
  EXPECT_EQ(In(kIir), 0xC1);
  EXPECT_FALSE(irq);
  Receive("y");
  EXPECT_EQ(In(kIir), 0xC4);
  EXPECT_TRUE(irq);
}

INSTANTIATE_TEST_SUITE_P(Levels, UartTriggerTest,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4}, TriggerCase{0x81, 8},
                                           TriggerCase{0xC1, 14}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

// Four characters are 40 bits. Divisor 12 is 9600 bits per second, and 40 / 9600 s is 4166
// microseconds; divisor 48 gives 16666 and divisor 1 gives 347.
struct TimeoutCase {
  std::uint8_t divisor;
  platform::MicroTime fourCharacters;  // 10-bit characters
};

class UartTimeoutTest : public UartTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(UartTimeoutTest, BelowTheTriggerLevelTimeOutAfterFourCharacterTimes) {
  Make(UartKind::k16550);
  Out(kLcr, 0x83);
  Out(kRbr, GetParam().divisor);
  Out(kLcr, 0x03);
  Out(kIir, 0x81);
  Out(kMcr, 0x08);
  Out(kIer, 0x01);
  // Three bytes stay below the trigger level of 8 set by 0x81, so only the timeout can announce
  // them.
  Receive("abc");
  // Checked 100 microseconds before and after the deadline, which pins the moment down without
  // depending on rounding.
  RunFor(GetParam().fourCharacters - 100);
  EXPECT_EQ(In(kIir), 0x81);
  RunFor(200);
  // 0x8C is the 16550's FIFO bit 0x80 with 0x0C, the code for the character timeout.
  EXPECT_EQ(In(kIir), 0x8C);
  EXPECT_TRUE(irq);
  EXPECT_EQ(In(kRbr), 'a');  // reading clears the indication and restarts the timer
  EXPECT_EQ(In(kIir), 0x81);
  EXPECT_FALSE(irq);
  RunFor(GetParam().fourCharacters + 100);
  EXPECT_EQ(In(kIir), 0x8C);
  EXPECT_EQ(In(kRbr), 'b');
  EXPECT_EQ(In(kRbr), 'c');
  RunFor(GetParam().fourCharacters * 2);
  EXPECT_EQ(In(kIir), 0x81);  // an empty FIFO times out no more
}

INSTANTIATE_TEST_SUITE_P(Rates, UartTimeoutTest,
                         ::testing::Values(TimeoutCase{12, 4166}, TimeoutCase{48, 16666}, TimeoutCase{1, 347}),
                         [](const auto& info) { return "Divisor" + std::to_string(info.param.divisor); });

// With a FIFO the extra byte is the one lost and the stored ones stay, unlike the chip without a
// FIFO, where the newer byte replaces the older.
TEST_F(UartTest, FullFifoKeepsItsBytesAndFlagsTheOverrun) {
  Make(UartKind::k16550A);
  Out(kIir, 0x01);
  std::string bytes;
  for (int i = 0; i < Uart::kFifoSize; ++i) bytes.push_back(static_cast<char>('A' + i));
  Receive(bytes);
  EXPECT_FALSE(uart->CanReceive());
  Receive("!");
  EXPECT_EQ(In(kLsr) & 0x03, 0x03);
  EXPECT_EQ(In(kLsr) & 0x02, 0x00);  // the read cleared it
  std::string out;
  while (In(kLsr) & 0x01) out.push_back(static_cast<char>(In(kRbr)));
  EXPECT_EQ(out, bytes);
  // Each read of a byte makes room and tells the peer so once.
  EXPECT_EQ(peer.roomCalls, Uart::kFifoSize);
}

TEST_F(UartTest, WithoutFifoOneByteFillsTheReceiver) {
  Make(UartKind::k8250);
  EXPECT_TRUE(uart->CanReceive());
  Receive("q");
  EXPECT_FALSE(uart->CanReceive());
  EXPECT_EQ(In(kRbr), 'q');
  EXPECT_TRUE(uart->CanReceive());
  EXPECT_EQ(peer.roomCalls, 1);
}

TEST_F(UartTest, RbrShowsTheLastByteAgainOnceTheReceiverIsEmpty) {
  Make(UartKind::k16550A);
  Receive("q");
  EXPECT_EQ(In(kRbr), 'q');
  EXPECT_EQ(In(kRbr), 'q');
  Out(kIir, 0x01);
  Receive("ab");
  EXPECT_EQ(In(kRbr), 'a');
  EXPECT_EQ(In(kRbr), 'b');
  EXPECT_EQ(In(kRbr), 'b');
  EXPECT_EQ(In(kLsr) & 0x01, 0x00);
}

// The chip must clear the FIFO before it announces the room. The other way round, "abc" would
// arrive first and be wiped together with the x.
TEST_F(UartTest, SwitchingTheFifoOnLosesNoByteThePeerStillHolds) {
  Make(UartKind::k16550A);
  Receive("x");
  peer.waiting = "abc";
  Out(kIir, 0x07);  // FCR: FIFO on, both cleared: x goes, the peer fills the room afterwards
  std::string out;
  while (In(kLsr) & 0x01) out.push_back(static_cast<char>(In(kRbr)));
  EXPECT_EQ(out, "abc");
}

TEST_F(UartTest, ByteWaitsInThrUntilThePeerIsReady) {
  Make(UartKind::k16450);
  Out(kMcr, 0x08);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x02);
  peer.ready = false;
  Out(kRbr, 'x');
  // Both the transmit register and the transmitter count as busy while the byte waits.
  EXPECT_EQ(In(kLsr) & 0x60, 0x00);
  EXPECT_EQ(In(kIir), 0x01);
  EXPECT_EQ(peer.sent, "");
  peer.ready = true;
  // Changing the flag alone sends nothing. The chip waits for this call, then passes the byte on
  // and raises the transmit-empty condition again, which the first IIR read reports and clears.
  uart->PeerReadyToTransmit();
  EXPECT_EQ(peer.sent, "x");
  EXPECT_EQ(In(kLsr) & 0x60, 0x60);
  EXPECT_TRUE(irq);
  EXPECT_EQ(In(kIir), 0x02);
  EXPECT_EQ(In(kIir), 0x01);
}

// Of the twenty letters a to t the first sixteen are kept, up to p. The last four find the FIFO
// full and are dropped.
TEST_F(UartTest, TransmitFifoHoldsSixteenWhileThePeerWaits) {
  Make(UartKind::k16550A);
  Out(kIir, 0x01);
  peer.ready = false;
  for (int i = 0; i < 20; ++i) Out(kRbr, static_cast<std::uint8_t>('a' + i));
  peer.ready = true;
  uart->PeerReadyToTransmit();
  EXPECT_EQ(peer.sent, "abcdefghijklmnop");
}

// The high half of MSR shows the lines as they are, the low half what changed since the last read.
// The second read therefore gives 0xF0: same lines, no changes.
TEST_F(UartTest, ModemStatusDeltasClearOnRead) {
  Make(UartKind::k16550A);
  EXPECT_EQ(In(kMsr), 0x00);
  peer.SetLines(true, true, true, true);
  EXPECT_EQ(In(kMsr), 0xFB);  // all four lines; CTS, DSR and DCD deltas; RI has no rising-edge delta
  EXPECT_EQ(In(kMsr), 0xF0);
  peer.SetLines(true, true, false, false);
  EXPECT_EQ(In(kMsr), 0x3C);  // RI's trailing edge, DCD's change
}

// The unread byte keeps the condition pending throughout, so the output follows OUT2 in both
// directions without any new event.
TEST_F(UartTest, Out2GatesTheInterruptOutput) {
  Make(UartKind::k16450);
  Out(kIer, 0x01);
  Receive("z");
  EXPECT_FALSE(irq);
  Out(kMcr, 0x08);
  EXPECT_TRUE(irq);
  Out(kMcr, 0x00);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, LoopbackWiresTheChipToItself) {
  Make(UartKind::k16550A);
  Out(kMcr, 0x0B);
  EXPECT_TRUE(peer.dtr);
  Out(kIer, 0x01);
  // 0x1B is the 0x0B from before, DTR, RTS and OUT2, plus the loopback bit 0x10.
  Out(kMcr, 0x1B);
  EXPECT_FALSE(peer.dtr);  // the pins are held inactive
  EXPECT_FALSE(peer.rts);
  EXPECT_EQ(In(kMsr) & 0xF0, 0xB0);  // RTS -> CTS, DTR -> DSR, OUT2 -> DCD
  Out(kRbr, 'L');
  EXPECT_EQ(peer.sent, "");
  EXPECT_EQ(In(kLsr) & 0x01, 0x01);
  // The looped byte is waiting and its interrupt is enabled, but loopback cuts OUT2 off from its
  // pin, so the output stays low.
  EXPECT_FALSE(irq);
  EXPECT_FALSE(uart->CanReceive());
  EXPECT_EQ(In(kRbr), 'L');
  Out(kMcr, 0x0B);
  EXPECT_TRUE(peer.dtr);
  EXPECT_TRUE(peer.rts);
}

TEST_F(UartTest, EmptyPortHasNoCarrierAndSendsIntoNowhere) {
  Make(UartKind::k16550A, false);
  EXPECT_EQ(In(kMsr), 0x00);
  Out(kRbr, 'x');
  // The byte leaves at once although nobody takes it. A program that polls for an empty
  // transmitter would otherwise wait forever on an unused port.
  EXPECT_EQ(In(kLsr), 0x60);
}

}  // namespace
