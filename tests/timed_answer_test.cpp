/*
 * Checks the timed key prompt and the count of a caller's minutes against a test machine whose
 * clock the tests control. Each test calls Start first, which builds the machine at a given time,
 * makes it current, attaches the scheduled keys and loads the program. Limits and start times are
 * then written into the global CallerInfo, and the functions under test find the machine and that
 * record without being handed either. Elapsed time is read from the machine's clock, so the
 * expected durations can be exact.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/records.h"
#include "door/door.h"
#include "game/game.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/case_names.h"
#include "tests/support/scheduled_keys.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::AtClock;
using testing_support::ScheduledKeys;
using testing_support::TempDir;

class TimedAnswerTest : public ::testing::Test {
 protected:
  void Start(int hour, int minute, int second, int millis = 0) {
    machine_ = platform::Machine::ForTest(dir_.path(), {2026, 12, 22}, hour, minute, second);
    // ForTest takes whole seconds, so the milliseconds are added by moving the clock on.
    machine_->clock().AdvanceTo(AtClock(hour, minute, second, millis));
    current_ = std::make_unique<platform::ScopedMachine>(*machine_);
    keys_ = std::make_unique<ScheduledKeys>(*machine_);
    LoadProgram();
  }
  double Now() const { return static_cast<double>(machine_->clock().Now()) / platform::kMicrosPerSecond; }

  // Members are destroyed in reverse order, so the keys and the current-machine scope go before
  // the machine they were built on, and the directory goes last.
  TempDir dir_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<platform::ScopedMachine> current_;
  std::unique_ptr<ScheduledKeys> keys_;
};

TEST_F(TimedAnswerTest, AValidKeyEndsTheWaitAndLowerCaseCounts) {
  Start(12, 0, 0);
  keys_->At(AtClock(12, 0, 3), '7');  // outside the set: ignored while time remains
  keys_->At(AtClock(12, 0, 4), 'q');
  // The lower-case q matches the upper-case Q of the set and comes back as 'Q'.
  EXPECT_EQ(TimedAnswer("1234Q"), 'Q');
  EXPECT_DOUBLE_EQ(Now(), 12 * 3600 + 4);
}

TEST_F(TimedAnswerTest, KeysTypedBeforeTheWaitAreThrownAway) {
  Start(12, 0, 0);
  machine_->console().PushKey('1');
  machine_->console().PushExtendedKey(84);  // a waiting Shift-F1 is dropped without its action
  EXPECT_EQ(TimedAnswer("1234Q"), 0);
}

struct LimitCase {
  const char* what;
  std::int16_t limit;
  int startMillis;
  double expectedSeconds;  // how long the wait took
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AnswerLimit : public TimedAnswerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AnswerLimit, EndsInWholeClockSeconds) {
  const LimitCase& c = GetParam();
  Start(12, 0, 0, c.startMillis);
  CallerInfo.answerTimeLimit = c.limit;
  const double start = Now();
  EXPECT_EQ(TimedAnswer("1234Q"), 0) << c.what;
  EXPECT_NEAR(Now() - start, c.expectedSeconds, 1e-6) << c.what;
}

// The wait ends once the whole-second count has passed the limit. Starting at 0.9 s with limit 10
// it ends at 11.0, after 10.1 s; limit 0 from 0.25 s ends at 1.0. A negative limit is passed
// before any time goes by.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerLimit,
                         ::testing::Values(LimitCase{"10 s from the start of a second", 10, 0, 11.0},
                                           LimitCase{"10 s from late in a second", 10, 900, 10.1},
                                           LimitCase{"limit 0 ends when the second changes", 0, 250, 0.75},
                                           LimitCase{"a negative limit ends at the first poll", -3, 500, 0.0}),
                         testing_support::NameByWhat());

TEST_F(TimedAnswerTest, AWaitWithNothingComingSleepsUntilItsLimitNotEverySecond) {
  Start(12, 0, 0, 300);
  CallerInfo.answerTimeLimit = 10;
  int sleeps = 0;
  // The hook counts how often the wait goes idle, which the end time alone would not reveal.
  machine_->SetIdleHook([&] { ++sleeps; });
  EXPECT_EQ(TimedAnswer("1234Q"), 0);
  EXPECT_DOUBLE_EQ(Now(), 12 * 3600 + 11);
  EXPECT_LE(sleeps, 2) << "a waiting node must not wake once a second";
}

TEST_F(TimedAnswerTest, AKeyOutsideTheSetArrivingAsTimeRunsOutIsReturned) {
  Start(12, 0, 0);
  keys_->At(AtClock(12, 0, 11), '7');
  // Callers can therefore get a character outside the set they passed, besides 0 for no answer.
  EXPECT_EQ(TimedAnswer("1234Q"), '7');
}

TEST_F(TimedAnswerTest, AWaitBeforeMidnightEndsOnTime) {
  Start(23, 59, 55);
  const double start = Now();
  // The wait runs from 23:59:55 to 00:00:06, so the time of day falls back to zero in the middle
  // of it.
  EXPECT_EQ(TimedAnswer("1234Q"), 0);
  EXPECT_NEAR(Now() - start, 11.0, 1e-6);
}

struct MinutesCase {
  const char* what;
  int startHour, startMinute;
  std::int16_t allowed;
  int nowHour, nowMinute;
  std::int32_t elapsed;
  std::int16_t left;
};

class MinutesLeftTest : public TimedAnswerTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesLeftTest, CountsWholeMinutesAcrossMidnight) {
  const MinutesCase& c = GetParam();
  Start(c.startHour, c.startMinute, 0);
  CallerInfo.startTime = SecondsNow();
  CallerInfo.minutesAllowed = c.allowed;
  // The extra 30 seconds check that part minutes are dropped: 12:00:00 to 12:05:30 counts as 5. A
  // finishing hour below the starting one means the next day, so a day is added to keep the clock
  // going forward.
  machine_->clock().AdvanceTo(AtClock(c.nowHour, c.nowMinute, 30) +
                              (c.nowHour < c.startHour ? platform::kMicrosPerDay : 0));
  EXPECT_EQ(ElapsedMinutes(), c.elapsed) << c.what;
  EXPECT_EQ(MinutesLeft(), c.left) << c.what;
}

// In the last case -32768 - 10 is -32778, which does not fit in 16 bits and wraps to -32778 +
// 65536 = 32758.
INSTANTIATE_TEST_SUITE_P(Cases, MinutesLeftTest,
                         ::testing::Values(MinutesCase{"plain", 12, 0, 20, 12, 5, 5, 15},
                                           MinutesCase{"across midnight", 23, 50, 20, 0, 5, 15, 5},
                                           MinutesCase{"negative allowance", 12, 0, -5, 12, 0, 0, -5},
                                           MinutesCase{"cut to 16 bits", 12, 0, -32768, 12, 10, 10, 32758}),
                         testing_support::NameByWhat());

}  // namespace
