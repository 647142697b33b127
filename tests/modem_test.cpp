/*
 * Drives an emulated Hayes modem from both ends: the tests write UART registers as a program
 * would, and play the caller through the rig's line. ModemTest owns the rig and the register
 * helpers, and the other fixtures build on it by handing their own HayesSettings to its
 * constructor. Tests move simulated time on with RunFor, which the escape guard times depend on.
 * Received also lets the machine run and removes what it reads, so a check covers the bytes since
 * the previous one.
 */
#include "platform/hw/hayes_modem.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"
#include "tests/support/serial_rig.h"

namespace {

using platform::HayesModem;
using platform::HayesSettings;
using testing_support::kMs;
using testing_support::kSec;

class ModemTest : public ::testing::Test {
 protected:
  explicit ModemTest(HayesSettings settings = {}) : rig(settings) {
    Uart().Out(2, 0x01);  // FIFO on, so replies and echoes queue up in the UART
  }
  platform::Uart& Uart() { return rig.board.Com(1); }
  void Send(std::string_view bytes) {
    for (char c : bytes) Uart().Out(0, static_cast<std::uint8_t>(c));
  }
  // What the modem handed the UART, after the machine ran for a moment.
  std::string Received() {
    std::string out;
    // One pass is not enough, since the FIFO holds 16 bytes and the modem refills it only as room
    // appears. Each round lets the machine run and then drains the UART, until a round finds the
    // data-ready bit clear; the limit of 100 keeps a modem that sends without end from hanging the
    // test.
    for (int round = 0; round < 100; ++round) {
      rig.RunFor(1);
      if (!(Uart().In(5) & 0x01)) break;
      while (Uart().In(5) & 0x01) out.push_back(static_cast<char>(Uart().In(0)));
    }
    return out;
  }
  // The upper four bits are the line states. The lower four are change flags, masked off because
  // they depend on earlier reads.
  std::uint8_t Lines() { return Uart().In(6) & 0xF0; }

  testing_support::CallerRig rig;
};

TEST_F(ModemTest, CarrierWhileTheCallIsUpAndCtsFromTheLine) {
  EXPECT_EQ(rig.modem.mode(), HayesModem::Mode::kData);
  EXPECT_EQ(Lines(), 0xB0);  // DCD, DSR, CTS
  rig.line.SetCanSend(false);
  EXPECT_EQ(Lines(), 0xA0);
  rig.line.SetCanSend(true);
  EXPECT_EQ(Lines(), 0xB0);
  rig.line.SetConnected(false);
  EXPECT_EQ(Lines(), 0x30);  // no carrier; command mode takes bytes, so CTS is up
  // Result codes arrive as digits with a carriage return: 0 is OK, 1 is CONNECT and 3 is NO
  // CARRIER.
  EXPECT_EQ(Received(), "3\r");
}

TEST_F(ModemTest, RtsDownTakesNothingFromTheLine) {
  // Bit 0 is DTR and bit 1 is RTS, so 0x01 holds the caller's bytes back and 0x03 lets them
  // through.
  Uart().Out(4, 0x01);  // DTR only
  rig.line.Type("hello");
  rig.RunFor(10 * kMs);
  EXPECT_EQ(Uart().ReceiveFifoCount(), 0);
  EXPECT_EQ(rig.line.Waiting(), 5u);
  Uart().Out(4, 0x03);
  EXPECT_EQ(Received(), "hello");
  EXPECT_EQ(rig.line.Waiting(), 0u);
}

TEST_F(ModemTest, HandsTheUartOnlyWhatItHasRoomFor) {
  const std::string flood(100, 'f');
  rig.line.Type(flood);
  rig.RunFor(kMs);
  // The other 84 of the 100 bytes stay on the line until Received makes room.
  EXPECT_EQ(Uart().ReceiveFifoCount(), 16);
  EXPECT_EQ(rig.line.Waiting(), 84u);
  EXPECT_EQ(Uart().In(5) & 0x02, 0);  // no overrun
  EXPECT_EQ(Received(), flood);
}

TEST_F(ModemTest, ReturnsToDataModeOnAto) {
  rig.RunFor(1100 * kMs);
  Send("+++");
  rig.RunFor(1100 * kMs);
  EXPECT_EQ(Received(), "0\r");
  rig.line.Type("held");
  Send("ATS0=1\r");
  EXPECT_EQ(Received(), "ATS0=1\r0\r");  // echoed; every other AT line is OK; the line waits
  Send("junk\r");
  EXPECT_EQ(Received(), "junk\r");  // not a command: echo only
  Send("ato\r");
  EXPECT_EQ(Received(), "ato\r1\rheld");
  Send("z");
  // Only the escape characters and the z reached the caller; the command lines typed in between
  // stayed in the modem.
  EXPECT_EQ(rig.line.Sent(), "+++z");
}

struct DtrCase {
  HayesSettings::Dtr setting;
  bool hangsUp;
};

class ModemDtrTest : public ModemTest, public ::testing::WithParamInterface<DtrCase> {
 protected:
  // Static, because it is called to build the argument for the base class, before this object
  // exists.
  static HayesSettings With(HayesSettings::Dtr d) {
    HayesSettings s;
    s.dtr = d;
    return s;
  }
  ModemDtrTest() : ModemTest(With(GetParam().setting)) {}
};

TEST_P(ModemDtrTest, DtrDropHangsUpUnlessIgnored) {
  // RTS stays up, so the DTR drop is the only change the modem sees.
  Uart().Out(4, 0x02);
  EXPECT_EQ(rig.line.HangUps(), GetParam().hangsUp ? 1 : 0);
  EXPECT_EQ(rig.line.Connected(), !GetParam().hangsUp);
  EXPECT_EQ((Lines() & 0x80) != 0, !GetParam().hangsUp);
  Uart().Out(4, 0x03);
  EXPECT_EQ((Lines() & 0x80) != 0, !GetParam().hangsUp);  // no call to answer again
  EXPECT_EQ(Received(), "");
}

INSTANTIATE_TEST_SUITE_P(Settings, ModemDtrTest,
                         ::testing::Values(DtrCase{HayesSettings::Dtr::kHangUp, true},
                                           DtrCase{HayesSettings::Dtr::kIgnore, false}),
                         [](const auto& info) {
                           return std::string(info.param.setting == HayesSettings::Dtr::kHangUp ? "HangUp" : "Ignore");
                         });

struct EscapeCase {
  const char* what;
  std::uint8_t s2;
  // Counted in fiftieths of a second: 50 makes 1000 ms, so a quiet of 1100 ms is long enough and
  // one of 900 ms is not.
  std::uint8_t s12;
  std::string sent;            // three escape characters
  platform::MicroTime before;  // quiet before them
  platform::MicroTime gap;     // between them
  platform::MicroTime after;   // quiet after them before the check
  bool escapes;
};

class ModemEscapeTest : public ModemTest, public ::testing::WithParamInterface<EscapeCase> {
 protected:
  static HayesSettings With(const EscapeCase& c) {
    HayesSettings s;
    s.escapeCharacter = c.s2;
    s.guardTime = c.s12;
    return s;
  }
  ModemEscapeTest() : ModemTest(With(GetParam())) {}
};

TEST_P(ModemEscapeTest, EscapeNeedsItsCharacterAndGuardTimes) {
  const EscapeCase& c = GetParam();
  Send("data");
  rig.RunFor(c.before);
  for (std::size_t i = 0; i < c.sent.size(); ++i) {
    // The gap falls between characters only, so the first one comes straight after the quiet
    // before.
    if (i > 0) rig.RunFor(c.gap);
    Send(c.sent.substr(i, 1));
  }
  rig.RunFor(c.after);
  EXPECT_EQ(Received(), c.escapes ? "0\r" : "");
  EXPECT_EQ(rig.modem.mode(), c.escapes ? HayesModem::Mode::kOnlineCommand : HayesModem::Mode::kData);
  EXPECT_EQ(rig.line.Sent(), "data" + c.sent);  // escape characters travel as data
  EXPECT_EQ(Lines() & 0x80, 0x80);
}

// The timing rows that fail each break one limit of the 1000 ms guard: 500 ms before, 1100 ms
// between characters, or a check after 900 ms. In the last row the characters sent do match S2, as
// 0xC8 is 200, so it is the value above 127 that turns the escape off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModemEscapeTest,
    ::testing::Values(
        EscapeCase{"Plus", '+', 50, "+++", 1100 * kMs, 20 * kMs, 1100 * kMs, true},
        EscapeCase{"NoQuietBefore", '+', 50, "+++", 500 * kMs, 20 * kMs, 1100 * kMs, false},
        EscapeCase{"TooSlow", '+', 50, "+++", 1100 * kMs, 1100 * kMs, 1100 * kMs, false},
        EscapeCase{"CheckedBeforeGuardAfter", '+', 50, "+++", 1100 * kMs, 20 * kMs, 900 * kMs, false},
        EscapeCase{"ControlAWithS2Of1", 1, 50, "\x01\x01\x01", 1100 * kMs, 20 * kMs, 1100 * kMs, true},
        EscapeCase{"ControlAWithDefaultS2", '+', 50, "\x01\x01\x01", 1100 * kMs, 20 * kMs, 1100 * kMs, false},
        EscapeCase{"NoGuardTime", '+', 0, "+++", 0, 0, 0, true},
        EscapeCase{"S2Above127Disables", 200, 50, "\xC8\xC8\xC8", 1100 * kMs, 20 * kMs, 1100 * kMs, false}),
    testing_support::NameByWhat());

TEST_F(ModemTest, DataWithinTheGuardAfterCancelsTheEscape) {
  rig.RunFor(1100 * kMs);
  Send("+++");
  rig.RunFor(500 * kMs);
  Send("y");
  // Waiting well past the guard time shows that the escape was cancelled and not just delayed.
  rig.RunFor(2 * kSec);
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(rig.modem.mode(), HayesModem::Mode::kData);
}

TEST_F(ModemTest, AthHangsUpAndAnswersOk) {
  rig.RunFor(1100 * kMs);
  Send("+++");
  rig.RunFor(1100 * kMs);
  EXPECT_EQ(Received(), "0\r");
  Send("ATH\r");
  EXPECT_EQ(Received(), "ATH\r0\r");
  // The hang-up is made once, and the later ATO finds no call and answers 3 where it would
  // otherwise answer 1.
  EXPECT_EQ(rig.line.HangUps(), 1);
  EXPECT_EQ(Lines() & 0x80, 0x00);
  Send("ATO\r");
  EXPECT_EQ(Received(), "ATO\r3\r");  // no call to return to
  EXPECT_EQ(rig.line.Sent(), "+++");
}

class QuietModemTest : public ModemTest {
 protected:
  static HayesSettings NoEcho() {
    HayesSettings s;
    s.echo = false;
    return s;
  }
  QuietModemTest() : ModemTest(NoEcho()) {}
};

TEST_F(QuietModemTest, EchoOffAnswersWithResultCodesOnly) {
  // Losing the call puts the modem in command mode at once, so the commands below need no escape
  // sequence first.
  rig.line.SetConnected(false);
  EXPECT_EQ(Received(), "3\r");
  // Two command lines in one go must give two result codes, in order and with no echo between
  // them.
  Send("AT\rATH0\r");
  EXPECT_EQ(Received(), "0\r0\r");
  EXPECT_EQ(rig.line.HangUps(), 0);  // nothing to hang up
}

}  // namespace
