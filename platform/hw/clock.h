// The PC's clock: time of day and date as DOS reports them.
//
// Machine time counts microseconds from local midnight of the day the machine
// was started; it never jumps backwards.  The real clock takes local time once
// at start and then follows the monotonic clock, so stepping the system clock
// during a visit changes nothing.  The test clock stands still until a wait or
// a test moves it.
#pragma once

#include <cstdint>

namespace platform {

using MicroTime = std::uint64_t;

inline constexpr MicroTime kMicrosPerSecond = 1'000'000;
inline constexpr MicroTime kMicrosPerDay = 86'400 * kMicrosPerSecond;
inline constexpr MicroTime kNever = ~MicroTime{0};

struct CivilDate {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// Days since 1970-01-01 and back; proleptic Gregorian calendar.
std::int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(std::int64_t days);
int DayOfWeek(CivilDate date);  // 0 = Sunday, as DOS reports it

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MicroTime Now() = 0;
  virtual CivilDate StartDate() const = 0;
  // True for a clock that jumps to the next event instead of sleeping.
  virtual bool IsSimulated() const = 0;
  // Only simulated clocks move on command; a real clock ignores this.
  virtual void AdvanceTo(MicroTime) {}
};

class RealClock final : public Clock {
 public:
  RealClock();
  MicroTime Now() override;
  CivilDate StartDate() const override { return startDate_; }
  bool IsSimulated() const override { return false; }

 private:
  CivilDate startDate_;
  MicroTime startOfDay_ = 0;         // local time of day at start
  std::int64_t monotonicStart_ = 0;  // monotonic reading at start, in microseconds
};

class TestClock final : public Clock {
 public:
  // Starts at the given local date and time of day.
  explicit TestClock(CivilDate date = {2026, 12, 22}, int hour = 12, int minute = 0, int second = 0);
  MicroTime Now() override { return now_; }
  CivilDate StartDate() const override { return startDate_; }
  bool IsSimulated() const override { return true; }
  void AdvanceTo(MicroTime t) override {
    if (t > now_) now_ = t;
  }
  void Advance(MicroTime delta) { now_ += delta; }

 private:
  CivilDate startDate_;
  MicroTime now_;
};

}  // namespace platform
