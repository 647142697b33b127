#include "base/number_text.h"
#include "platform/pc/dos.h"
#include "topten/topten.h"

namespace {

constexpr std::size_t kPercentWidth = 3;
constexpr std::size_t kNameKept = 25;
constexpr std::size_t kNameField = 30;

// A control character of a caller's name would go raw into the bulletins and
// act on the screen of every caller shown them (a line end splits the entry,
// an escape sequence clears the screen), so each one stands as a space.
void BlankControlCharacters(CountedString<kNameKept>& name) {
  constexpr unsigned char kDelete = 127;
  for (std::size_t i = 0; i < name.length; ++i) {
    const auto c = static_cast<unsigned char>(name.text[i]);
    if (c < ' ' || c == kDelete) name.text[i] = ' ';
  }
}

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
  BlankControlCharacters(name);
  for (std::size_t n = name.length; n < kNameField; ++n) line.Append('.');
  line.Append(name);
  line.Append("..");
  line.Append(DateText());
  return line;
}

std::uint8_t EntryPercentage(std::string_view line) {
  return static_cast<std::uint8_t>(NumberOrZero(line.substr(0, kPercentWidth)));
}
