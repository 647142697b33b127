/*
 * Sends text with RemoteWrite over an emulated COM1 and checks which bytes leave, when they leave
 * and whether ComPort.flowControl survives. The far end is either a cable whose CTS the test sets
 * by hand or a line that can refuse bytes. RemoteWrite returns only after a stall is over, so
 * whatever ends the stall is put on the timeline beforehand. Time is the rig's own clock, which
 * allows exact comparisons when no delay is expected.
 */
#include <gtest/gtest.h>

#include "platform/pc/crt.h"
#include "serial/serial.h"
#include "term/term.h"
#include "tests/support/serial_rig.h"
#include "tests/support/serial_tap.h"

namespace {

using testing_support::BoardRig;
using testing_support::CablePeer;
using testing_support::CallerRig;
using testing_support::kMs;
using testing_support::kSec;
using testing_support::OpenDriver;

// Bit 0 of the modem status register: CTS has changed since the register was last read.
constexpr std::uint8_t kDeltaCts = 0x01;

class RemoteTransmitTest : public ::testing::Test {
 protected:
  RemoteTransmitTest() {
    rig.board.Plug(1, &cable);
    OpenDriver(1, 19200);
    start = rig.Now();
  }
  // The cable is declared after the rig and so is destroyed first. Unplugging it here keeps the
  // board from holding a pointer to it.
  ~RemoteTransmitTest() override { rig.board.Plug(1, nullptr); }
  // Reading this register clears its change bits, so a call also resets what the next one sees.
  std::uint8_t Msr() { return rig.board.Com(1).In(6); }

  BoardRig rig;
  CablePeer cable{*rig.machine};
  platform::MicroTime start = 0;
};

TEST_F(RemoteTransmitTest, EmptyTextSendsNothing) {
  RemoteWrite("");
  EXPECT_EQ(cable.sent, "");
  EXPECT_EQ(rig.Now(), start);
}

TEST_F(RemoteTransmitTest, WithCtsUpBytesGoWithoutDelay) {
  RemoteWrite("hello, caller");
  EXPECT_EQ(cable.sent, "hello, caller");
  EXPECT_EQ(rig.Now(), start);
  EXPECT_TRUE(ComPort.flowControl);
}

TEST_F(RemoteTransmitTest, CtsLowForTwoSecondsHoldsTheByteThatLong) {
  cable.SetCts(false);
  rig.timeline.At(start + 2 * kSec, [this] { cable.SetCts(true); });
  RemoteWrite("X");
  ASSERT_EQ(cable.sent, "X");
  // CTS itself ended the wait, so the byte goes within 20 ms of its return and flow control stays
  // on.
  EXPECT_GE(cable.times[0] - start, 2 * kSec);
  EXPECT_LE(cable.times[0] - start, 2 * kSec + 20 * kMs);
  EXPECT_TRUE(ComPort.flowControl);
}

TEST_F(RemoteTransmitTest, StallEndedBySysopKeyDropsTheKeyAndFlowControl) {
  cable.SetCts(false);
  // CTS never comes back in this test. The key alone releases the byte, and it is used up in doing
  // so.
  rig.timeline.At(start + 10 * kSec, [this] { rig.machine->console().PushKey('k'); });
  RemoteWrite("X");
  ASSERT_EQ(cable.sent, "X");
  EXPECT_GE(cable.times[0] - start, 10 * kSec);
  EXPECT_LE(cable.times[0] - start, 10 * kSec + 100 * kMs);
  EXPECT_FALSE(ComPort.flowControl);
  EXPECT_FALSE(platform::crt::KeyPressed());
  // From now on CTS is not looked at: the next bytes go at once.
  const platform::MicroTime after = rig.Now();
  RemoteWrite("YZ");
  EXPECT_EQ(cable.sent, "XYZ");
  EXPECT_EQ(rig.Now(), after);
}

TEST_F(RemoteTransmitTest, StallEndedByCallerCharacterLeavesItWaiting) {
  cable.SetCts(false);
  rig.timeline.At(start + 7 * kSec, [this] { cable.port()->Receive('c'); });
  RemoteWrite("X");
  ASSERT_EQ(cable.sent, "X");
  EXPECT_GE(cable.times[0] - start, 7 * kSec);
  EXPECT_LE(cable.times[0] - start, 7 * kSec + 100 * kMs);
  EXPECT_FALSE(ComPort.flowControl);
  // Unlike the sysop's key, the caller's character is not swallowed and can still be read
  // afterwards.
  ASSERT_TRUE(ComCharWaiting());
  EXPECT_EQ(ComReadChar(), 'c');
}

TEST_F(RemoteTransmitTest, CtsThatReturnsDuringTheStallKeepsFlowControl) {
  cable.SetCts(false);
  rig.timeline.At(start + 8 * kSec, [this] { cable.SetCts(true); });
  RemoteWrite("X");
  EXPECT_GE(cable.times[0] - start, 8 * kSec);
  EXPECT_LE(cable.times[0] - start, 8 * kSec + 100 * kMs);
  EXPECT_TRUE(ComPort.flowControl);
}

TEST_F(RemoteTransmitTest, FlowControlOffNeverReadsCts) {
  ComPort.flowControl = false;
  // 0x05 enables the receive and line status interrupts but not modem status, whose handler could
  // read the register and clear the evidence.
  rig.board.Com(1).Out(1, 0x05);  // no modem-status interrupt, so only the door could read MSR
  Msr();                          // deltas cleared
  cable.SetCts(false);            // CTS falls: its delta stays until MSR is read
  RemoteWrite("abc");
  EXPECT_EQ(cable.sent, "abc");
  EXPECT_EQ(rig.Now(), start);
  // The change bit is still set, so nothing read the register during RemoteWrite.
  EXPECT_EQ(Msr() & kDeltaCts, kDeltaCts);
}

TEST(RemoteTransmitLine, CallerWhoStopsReadingHoldsTheDoorUntilTheLineTakesMore) {
  CallerRig rig;
  OpenDriver(1, 19200);
  const platform::MicroTime start = rig.Now();
  std::vector<platform::MicroTime> sentAt;
  rig.line.OnSend([&](std::uint8_t) { sentAt.push_back(rig.Now()); });
  // The line refuses bytes here instead of CTS being lowered by hand, yet flow control has to
  // survive just the same.
  rig.line.SetCanSend(false);
  rig.timeline.At(start + 1 * kSec, [&] { rig.line.SetCanSend(true); });
  RemoteWrite("ok");
  EXPECT_EQ(rig.line.Sent(), "ok");
  ASSERT_EQ(sentAt.size(), 2u);
  EXPECT_GE(sentAt[0] - start, 1 * kSec);
  EXPECT_LE(sentAt[0] - start, 1 * kSec + 20 * kMs);
  EXPECT_TRUE(ComPort.flowControl);
}

TEST(RemoteTransmitLine, WithoutFlowControlTheTransmitterWaitsForTheLine) {
  CallerRig rig;
  OpenDriver(1, 19200, false);
  const platform::MicroTime start = rig.Now();
  rig.line.SetCanSend(false);
  rig.timeline.At(start + 3 * kSec, [&] { rig.line.SetCanSend(true); });
  RemoteWrite("ab");
  EXPECT_EQ(rig.line.Sent(), "ab");
  // Measured over the whole call, because RemoteWrite itself must not return before the line takes
  // bytes again.
  EXPECT_GE(rig.Now() - start, 3 * kSec);
  EXPECT_LE(rig.Now() - start, 3 * kSec + 10 * kMs);
}

}  // namespace
