/*
 * Runs the door's hang-up against a simulated Hayes modem and checks, to the millisecond, what
 * crosses the cable: the DTR pulse, then, if carrier holds, the escape and ATH. Each HangUp test
 * builds a rig that taps COM1, calls HangUp and compares the tapped events, timed from the rig's
 * start, with a script put together from the pulse and one or two attempts. The later tests pin
 * down the clock rules behind those times, TimeUp and WaitSeconds, on bare machines set to a
 * chosen time of day.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/records.h"
#include "serial/serial.h"
#include "term/term.h"
#include "tests/support/case_names.h"
#include "tests/support/serial_rig.h"
#include "tests/support/serial_tap.h"

namespace {

using platform::HayesSettings;
using testing_support::CallerRig;
using testing_support::kMs;
using testing_support::kSec;
using testing_support::OpenDriver;
using testing_support::SerialEvent;
using testing_support::TapPeer;

// S12 counts fiftieths of a second, so 50 is a guard time of one second and 0 is none. HangUp's
// escape byte is 01h: a modem given s2 = 1 obeys it, while one given '+' passes it on as data.
HayesSettings Modem(std::uint8_t s2, std::uint8_t s12, HayesSettings::Dtr dtr) {
  HayesSettings s;
  s.escapeCharacter = s2;
  s.guardTime = s12;
  s.dtr = dtr;
  return s;
}

// A caller on COM1 behind the given modem, the port open, the door's side
// of the cable tapped.
class HangUpRig : public CallerRig {
 public:
  explicit HangUpRig(HayesSettings settings) : CallerRig(settings), tap(*machine, modem) {
    // The tap takes the modem's place on port 1 before the driver opens, so the driver talks
    // through it from the start.
    board.Plug(1, &tap);
    OpenDriver(1, 2400);
    RemoteActive = true;
    CallerInfo.comPortNumber = 1;
    // Taken last, so that the time spent on setting up is not counted in the events.
    start = Now();
  }
  // The tap is a member of this class and goes before the base's board does, so it must be
  // unplugged first or the board would keep a dangling pointer.
  ~HangUpRig() { board.Plug(1, nullptr); }

  // The events relative to the start of the hang-up, in milliseconds.
  std::vector<std::pair<platform::MicroTime, std::string>> Events() const {
    std::vector<std::pair<platform::MicroTime, std::string>> out;
    for (const SerialEvent& e : tap.events) out.emplace_back((e.time - start) / kMs, e.what);
    return out;
  }

  TapPeer tap;
  platform::MicroTime start = 0;
};

using Events = std::vector<std::pair<platform::MicroTime, std::string>>;

// One attempt as the tap sees it: three escape bytes 20 ms apart, then ATH and a CR 10 ms apart.
// Attempt(2000, 4000) has its last escape byte at 2040 and its CR at 4030.
Events Attempt(platform::MicroTime escapeAt, platform::MicroTime athAt) {
  return {{escapeAt, "\x01"}, {escapeAt + 20, "\x01"}, {escapeAt + 40, "\x01"}, {athAt, "A"},
          {athAt + 10, "T"},  {athAt + 20, "H"},       {athAt + 30, "\r"}};
}

Events Concat(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Events kDtrPulse = {{0, "DTR0"}, {500, "DTR1"}};

TEST(HangUp, ModemThatDropsOnDtrEndsItAfterThePulse) {
  HangUpRig rig(Modem('+', 50, HayesSettings::Dtr::kHangUp));
  HangUp();
  EXPECT_EQ(rig.Events(), kDtrPulse);
  // The pulse takes 500 ms and a further 200 ms pass before HangUp returns; with carrier gone by
  // then, no escape is sent.
  EXPECT_EQ((rig.Now() - rig.start) / kMs, 700u);
  EXPECT_EQ(rig.line.HangUps(), 1);
  EXPECT_EQ(rig.line.Sent(), "");
  EXPECT_FALSE(CarrierDetect());
}

TEST(HangUp, ModemThatNeedsTheEscapeAndAth) {
  HangUpRig rig(Modem(1, 50, HayesSettings::Dtr::kIgnore));
  HangUp();
  // The escape at the second change of the seconds count after the pulse;
  // the modem's "0" one guard second later, read at the next whole second.
  EXPECT_EQ(rig.Events(), Concat(kDtrPulse, Attempt(2000, 4000)));
  EXPECT_EQ((rig.Now() - rig.start) / kMs, 5000u);  // 0.3 s wait: the next whole second
  EXPECT_EQ(rig.line.HangUps(), 1);
  EXPECT_EQ(rig.line.Sent(), "\x01\x01\x01");  // ATH went to the modem, not the caller
  EXPECT_FALSE(CarrierDetect());
}

TEST(HangUp, ModemThatAnswersAtOnce) {
  HangUpRig rig(Modem(1, 0, HayesSettings::Dtr::kIgnore));
  HangUp();
  // With no guard time the answer follows the last escape byte at 2040, so ATH goes out at the
  // next whole second, 3000, instead of 4000.
  EXPECT_EQ(rig.Events(), Concat(kDtrPulse, Attempt(2000, 3000)));
  EXPECT_EQ((rig.Now() - rig.start) / kMs, 4000u);
  EXPECT_EQ(rig.line.HangUps(), 1);
  EXPECT_FALSE(CarrierDetect());
}

TEST(HangUp, CharactersAheadOfTheOkAreDroppedWithoutDelayingIt) {
  HangUpRig rig(Modem(1, 0, HayesSettings::Dtr::kIgnore));
  // The caller's last keys reach the ring between the escape bytes and the
  // modem's "0": each is dropped at once, so the "0" is still read in time.
  rig.line.TypeAt(rig.start + 2010 * kMs, "xy");
  HangUp();
  EXPECT_EQ(rig.Events(), Concat(kDtrPulse, Attempt(2000, 3000)));
  EXPECT_EQ(rig.line.HangUps(), 1);
}

TEST(HangUp, ModemThatNeverDropsGetsTwoAttempts) {
  HangUpRig rig(Modem('+', 50, HayesSettings::Dtr::kIgnore));
  HangUp();
  // The first attempt's CR leaves at 4030 and its wait ends at 5000. Carrier is still up, so the
  // second escape comes two seconds later, at 7000, and HangUp gives up at 10000.
  EXPECT_EQ(rig.Events(), Concat(Concat(kDtrPulse, Attempt(2000, 4000)), Attempt(7000, 9000)));
  EXPECT_EQ((rig.Now() - rig.start) / kMs, 10000u);
  EXPECT_EQ(rig.line.HangUps(), 0);
  EXPECT_EQ(rig.line.Sent(),
            "\x01\x01\x01"
            "ATH\r\x01\x01\x01"
            "ATH\r");  // all of it was data
  EXPECT_TRUE(CarrierDetect());
}

TEST(HangUp, DrainEndsOnceFiftyMillisecondsPassWithoutACharacter) {
  HangUpRig rig(Modem(1, 50, HayesSettings::Dtr::kIgnore));
  rig.line.Type("typed ahead");
  rig.RunFor(50 * kMs);
  // Proves the typed text has reached the ring; otherwise there would be nothing to drain.
  ASSERT_NE(ComPort.rxWrite, 0);
  rig.start = rig.Now();
  HangUp();
  const Events events = rig.Events();
  ASSERT_GE(events.size(), 3u);
  // The start was moved 50 ms into the second, so second 2 of the clock is 1950 ms from it. Index
  // 2 is the first escape byte, after the two DTR events.
  EXPECT_EQ(events[2], (std::pair<platform::MicroTime, std::string>{1950, "\x01"}));  // still at second 2
  EXPECT_EQ(rig.line.HangUps(), 1);
}

TEST(HangUp, DrainGivesUpAfterFiveSecondsOfACallerWhoKeepsSending) {
  HangUpRig rig(Modem(1, 50, HayesSettings::Dtr::kIgnore));
  // Bursts of the FIFO's trigger level, so every one is in the ring at once.
  for (platform::MicroTime t = 0; t < 12 * kSec; t += 10 * kMs) rig.line.TypeAt(rig.start + t, "xxxxxxxx");
  HangUp();
  const Events events = rig.Events();
  ASSERT_GE(events.size(), 3u);
  // Five seconds later than the 2000 of a quiet line; the bursts go on for 12 seconds, well past
  // this point.
  EXPECT_EQ(events[2], (std::pair<platform::MicroTime, std::string>{7000, "\x01"}));
}

TEST(HangUp, CarrierLostAfterTheFirstAthEndsIt) {
  // The '+' modem is needed here: it takes ATH for data, so the line sees those bytes and can drop
  // carrier on them. Only one attempt follows, and HangUp ends at 5000, not 10000.
  HangUpRig rig(Modem('+', 50, HayesSettings::Dtr::kIgnore));
  // The caller hangs up when "ATH" arrives on the line.
  std::string seen;
  rig.line.OnSend([&](std::uint8_t b) {
    seen.push_back(static_cast<char>(b));
    if (seen.ends_with("ATH\r")) rig.line.SetConnected(false);
  });
  HangUp();
  EXPECT_EQ(rig.Events(), Concat(kDtrPulse, Attempt(2000, 4000)));
  EXPECT_EQ((rig.Now() - rig.start) / kMs, 5000u);
}

struct TimeUpCase {
  const char* what;
  double start;
  std::int16_t limit;
  bool up;
};

class TimeUpTest : public ::testing::TestWithParam<TimeUpCase> {};

TEST_P(TimeUpTest, CountsWholeSecondsAcrossMidnight) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path(), {2026, 12, 22}, 0, 0, 2);  // 2 s past midnight
  platform::ScopedMachine current(*machine);
  // From 86398 to two seconds past midnight is 2 + 2 = 4 seconds, so a limit of 4 is up and one of
  // 5 is not. Reaching the limit exactly counts as up.
  EXPECT_EQ(TimeUp(GetParam().start, GetParam().limit), GetParam().up);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeUpTest,
                         ::testing::Values(TimeUpCase{"up across midnight", 86398, 4, true},
                                           TimeUpCase{"not up across midnight", 86398, 5, false},
                                           TimeUpCase{"up", 0, 2, true}, TimeUpCase{"not up", 1, 2, false}),
                         testing_support::NameByWhat());

struct WaitCase {
  const char* what;
  platform::MicroTime startMicros;  // within the second
  double seconds;
  // The time the wait really takes, which can be shorter than the seconds asked for.
  platform::MicroTime lasts;
};

class WaitSecondsTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitSecondsTest, EndsWhenTheSecondsCountHasMoved) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path());
  platform::ScopedMachine current(*machine);
  // Moves the clock to the wanted point within a second before the measuring begins.
  machine->WaitUntil(machine->clock().Now() + GetParam().startMicros, false);
  const platform::MicroTime before = machine->clock().Now();
  WaitSeconds(GetParam().seconds);
  EXPECT_EQ(machine->clock().Now() - before, GetParam().lasts);
}

// WaitSeconds watches the whole-seconds count, not the time elapsed. From 999 ms, two changes of
// the count take 1 + 1000 = 1001 ms; from 900 ms, a wait of 0.3 s ends at the next change, after
// 100 ms.
INSTANTIATE_TEST_SUITE_P(Cases, WaitSecondsTest,
                         ::testing::Values(WaitCase{"two seconds from a tick", 0, 2.0, 2 * kSec},
                                           WaitCase{"two seconds from just before a tick", 999 * kMs, 2.0, 1001 * kMs},
                                           WaitCase{"a fraction ends at the next tick", 200 * kMs, 0.8, 800 * kMs},
                                           WaitCase{"a fraction late in a second", 900 * kMs, 0.3, 100 * kMs}),
                         testing_support::NameByWhat());

TEST(HangUp, WaitAcrossMidnightEndsAtOnce) {
  testing_support::TempDir dir;
  auto machine = platform::Machine::ForTest(dir.path(), {2026, 12, 22}, 23, 59, 59);
  platform::ScopedMachine current(*machine);
  machine->WaitUntil(machine->clock().Now() + 500 * kMs, false);
  WaitSeconds(2.0);
  // The wait begins at 23:59:59.5 and ends on the stroke of midnight, after half a second instead
  // of the 1.5 s that two changes of the count would take.
  EXPECT_EQ(machine->clock().Now() % platform::kMicrosPerDay, 0u);
}

}  // namespace
