/*
 * Converts between dates and day counts, and derives machine time from two clocks. The conversions
 * use years that start in March, which puts the leap day last, grouped in eras of 400 years or
 * 146097 days. RealClock reads both clocks once; Now adds the monotonic time passed since, and
 * runs on past midnight without wrapping.
 */
#include "platform/hw/clock.h"

#include <ctime>

namespace platform {

std::int64_t DaysFromCivil(CivilDate date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates towards zero, so negative years are shifted first: -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t monthIndex = date.month > 2 ? date.month - 3 : date.month + 9;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const std::int64_t dayOfYear = (153 * monthIndex + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 is day 135080 of era 4, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

int DayOfWeek(CivilDate date) {
  const std::int64_t days = DaysFromCivil(date);
  // The remainder may be as low as -6, so 11 keeps the sum positive: day 0 gives 4, day -1 gives
  // 3.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

namespace {

std::int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

RealClock::RealClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  monotonicStart_ = MonotonicMicros();
  const time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  startDate_ = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  startOfDay_ = (static_cast<MicroTime>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * kMicrosPerSecond +
                static_cast<MicroTime>(ts.tv_nsec / 1000);
}

MicroTime RealClock::Now() { return startOfDay_ + static_cast<MicroTime>(MonotonicMicros() - monotonicStart_); }

TestClock::TestClock(CivilDate date, int hour, int minute, int second)
    : startDate_(date), now_((static_cast<MicroTime>(hour) * 3600 + minute * 60 + second) * kMicrosPerSecond) {}

}  // namespace platform
