#include "apps/common/option_table.h"

#include <algorithm>

namespace apps {

namespace {

// A help line keeps within 79 columns: 80 already wraps on some terminals.
constexpr std::size_t kWidth = 79;
constexpr std::size_t kIndent = 2;

// The ", " between the names of a row; a comma alone belongs to a value ("ADDR[,ADDR]").
constexpr std::string_view kNameSeparator = ", ";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `text` from `column` on, its words wrapped at the width; the first line
// goes on from wherever `out` stands.  The spaces between two words on one
// line are kept as written (two after a sentence).
void AppendWrapped(std::string& out, std::string_view text, std::size_t column) {
  const std::size_t lineStart = out.rfind('\n');
  std::size_t at = out.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
  bool first = true;
  while (!text.empty()) {
    const std::size_t wordStart = text.find_first_not_of(' ');
    if (wordStart == std::string_view::npos) break;
    const std::string_view gap = text.substr(0, wordStart);
    text.remove_prefix(wordStart);
    const std::string_view word = text.substr(0, text.find(' '));
    text.remove_prefix(word.size());
    if (!first && at + gap.size() + word.size() > kWidth) {
      out += '\n';
      out.append(column, ' ');
      at = column;
    } else if (!first) {
      out += gap;
      at += gap.size();
    }
    out += word;
    at += word.size();
    first = false;
  }
  out += '\n';
}

}  // namespace

std::vector<std::string_view> SpellingsOf(std::string_view spelling) {
  std::vector<std::string_view> spellings;
  for (;;) {
    const std::size_t separator = spelling.find(kNameSeparator);
    spellings.push_back(spelling.substr(0, separator));
    if (separator == std::string_view::npos) return spellings;
    spelling.remove_prefix(separator + kNameSeparator.size());
  }
}

std::vector<SpelledName> NamesOf(std::string_view spelling) {
  std::vector<SpelledName> names;
  for (const std::string_view one : SpellingsOf(spelling)) {
    const std::size_t end = one.find_first_of("=[ ");
    SpelledName name{one.substr(0, end), ValueUse::kNone};
    if (end != std::string_view::npos && one[end] == '=') name.value = ValueUse::kRequired;
    if (end != std::string_view::npos && one.substr(end, 2) == "[=") name.value = ValueUse::kOptional;
    names.push_back(name);
  }
  return names;
}

bool NameMatches(std::string_view name, std::string_view given, int numbers, int& number) {
  number = 0;
  const std::size_t n = name.find('N');
  if (n == std::string_view::npos) return name == given;
  const std::string_view before = name.substr(0, n);
  const std::string_view after = name.substr(n + 1);
  if (given.size() <= before.size() + after.size() || given.substr(0, before.size()) != before ||
      given.substr(given.size() - after.size()) != after) {
    return false;
  }
  const std::string_view digits = given.substr(before.size(), given.size() - before.size() - after.size());
  if (!AllDigits(digits) || digits.size() > 3 || digits.front() == '0') return false;
  number = std::stoi(std::string(digits));
  return number <= numbers;
}

std::string HelpWithDefault(std::string_view help, const std::string& fallback) {
  std::string text(help);
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, fallback);
  return text;
}

std::string ListEntry(std::string_view spelling, std::string_view text, std::size_t column) {
  std::string entry(kIndent, ' ');
  entry += spelling;
  // Beside the spelling when there is a space between them, else below it.
  if (entry.size() < column) {
    entry.append(column - entry.size(), ' ');
  } else {
    entry += '\n';
    entry.append(column, ' ');
  }
  AppendWrapped(entry, text, column);
  return entry;
}

std::string ExampleList(std::string_view program, std::span<const UsageExample> examples) {
  constexpr std::size_t kMeaningColumn = 6;
  std::string list;
  for (const UsageExample& example : examples) {
    list += ListEntry(std::string(program) + " " + std::string(example.arguments), example.meaning, kMeaningColumn);
  }
  return list;
}

}  // namespace apps
