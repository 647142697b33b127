/*
 * Splits a drop file's text into lines once, in the constructor, then serves them by 1-based
 * number. Number, ComPort and NodeNumber take their text through Field, so they see it trimmed,
 * and parse it with ParseDecimal. A line past the end reads as empty, which is no number: the
 * first two then fail with a message built by Problem, while NodeNumber gives 0.
 */
#include "bridge/drop_file_lines.h"

namespace bridge {

namespace {

constexpr char kDosEndOfFile = '\x1A';
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMostDigits = 18;  // always fits a signed 64-bit value
constexpr std::size_t kQuoteLimit = 40;
constexpr std::int64_t kLastComPort = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

DropFileLines::DropFileLines(std::string name, std::string_view text) : name_(std::move(name)) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find(kDosEndOfFile));
  // Blank lines are kept, since fields are found by line number: "A\r\n\r\nB" gives three lines. A
  // line end that closes the text adds no empty line after it.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The view points into this object's own lines, so it must not outlive the object.
std::string_view DropFileLines::Field(int number) const {
  if (number < 1 || number > Count()) return {};
  return Trim(lines_[static_cast<std::size_t>(number - 1)]);
}

bool DropFileLines::Require(int count, std::string& error) const {
  if (Count() >= count) return true;
  error = name_ + " has " + std::to_string(Count()) + (Count() == 1 ? " line" : " lines") + ", not the " +
          std::to_string(count) + " or more of its kind";
  return false;
}

bool DropFileLines::Number(int number, std::string_view what, std::int64_t& value, std::string& error) const {
  if (ParseDecimal(Field(number), value)) return true;
  error = Problem(number, std::string(what) + " '" + Quoted(Field(number)) + "' is not a number");
  return false;
}

bool DropFileLines::ComPort(int number, int& port, std::string& error) const {
  std::string_view field = Field(number);
  const std::string_view original = field;
  // Setting bit 0x20 lower-cases an ASCII letter, so "COM1", "Com1" and "com1" all match.
  if (field.size() >= 3 && (field[0] | 0x20) == 'c' && (field[1] | 0x20) == 'o' && (field[2] | 0x20) == 'm') {
    field.remove_prefix(3);
  }
  if (!field.empty() && field.back() == ':') field.remove_suffix(1);
  std::int64_t value = 0;
  // ParseDecimal would accept a sign, so it is refused here first; the value is then never
  // negative and only the upper bound is left to check.
  if (field.empty() || field.front() == '+' || field.front() == '-' || !ParseDecimal(field, value)) {
    error = Problem(number, "the port '" + Quoted(original) + "' is not COM0 to COM4");
    return false;
  }
  if (value > kLastComPort) {
    error = Problem(number, "COM" + std::to_string(value) + " is past COM4, the door's last port");
    return false;
  }
  port = static_cast<int>(value);
  return true;
}

int DropFileLines::NodeNumber(int number) const {
  constexpr std::int64_t kMostNodes = 65535;
  std::int64_t node = 0;
  return ParseDecimal(Field(number), node) && node >= 1 && node <= kMostNodes ? static_cast<int>(node) : 0;
}

std::string DropFileLines::Problem(int number, std::string_view what) const {
  return name_ + " line " + std::to_string(number) + ": " + std::string(what);
}

bool ParseDecimal(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Limiting the length before the loop keeps the sum from overflowing. Leading zeros count
  // towards the 18 digits.
  if (text.empty() || text.size() > kMostDigits) return false;
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // `value` is written on success only, so a caller's default survives a failed parse.
  value = negative ? -number : number;
  return true;
}

std::string Quoted(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, kQuoteLimit)) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte >= 0x7F ? '?' : c);
  }
  if (text.size() > kQuoteLimit) out += "...";
  return out;
}

}  // namespace bridge
