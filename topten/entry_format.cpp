#include "base/number_text.h"
#include "platform/pc/dos.h"
#include "topten/topten.h"

namespace {

constexpr std::size_t kPercentWidth = 3;
constexpr std::size_t kNameKept = 25;
constexpr std::size_t kNameField = 30;

void AppendTwoDigits(CountedString<8>& text, unsigned value) {
  text.Append(static_cast<char>('0' + value / 10 % 10));
  text.Append(static_cast<char>('0' + value % 10));
}

}  // namespace

CountedString<8> DateText() {
  const platform::dos::Date today = platform::dos::GetDate();
  CountedString<8> text;
  AppendTwoDigits(text, today.month);
  text.Append('-');
  AppendTwoDigits(text, today.day);
  text.Append('-');
  AppendTwoDigits(text, today.year % 100);
  return text;
}

Text255 FormatTopTenEntry(std::int16_t percentage, std::string_view callerName) {
  Text255 line;
  const CountedString<11> digits = IntToText(percentage);
  for (std::size_t n = digits.length; n < kPercentWidth; ++n) line.Append(' ');
  line.Append(digits);
  line.Append("% ");

  CountedString<kNameKept> name(callerName);
  UpCaseText(name);
  for (std::size_t n = name.length; n < kNameField; ++n) line.Append('.');
  line.Append(name);
  line.Append("..");
  line.Append(DateText());
  return line;
}

std::uint8_t EntryPercentage(std::string_view line) {
  return static_cast<std::uint8_t>(NumberOrZero(line.substr(0, kPercentWidth)));
}
