/*
 * Looks up the minutes for the caller's security level in the limits file, where the first
 * matching line with readable minutes wins. Without a file or a match, minutesAllowed keeps its
 * value.
 */
#include "base/records.h"
#include "host/host.h"
#include "shfile/shfile.h"

void ReadTimeLimits() {
  if (TextReset(LimitsFile) != 0) return;
  while (!TextEof(LimitsFile)) {
    Text255 raw;
    TextReadLn(LimitsFile, raw);
    const std::string_view line = TrimSpaces(raw);
    const std::size_t comma = line.find(',');
    // The level is not trimmed again: "20 ,45" names no level.
    const std::string_view level = comma == std::string_view::npos ? std::string_view{} : line.substr(0, comma);
    std::int32_t levelValue = 0;
    if (!ParseNumber(level, levelValue) || static_cast<std::int16_t>(levelValue) != CallerInfo.securityLevel) continue;
    std::int32_t minutes = 0;
    // A matching level with unreadable minutes does not end the search; a later line may still
    // supply them.
    if (ParseNumber(line.substr(comma + 1), minutes)) {
      CallerInfo.minutesAllowed = static_cast<std::int16_t>(minutes);
      TextClose(LimitsFile);
      return;
    }
  }
  TextClose(LimitsFile);
}
