// An executable's command line in one table.  Each row is an option as
// --help and the man page write it, what it does, its default, and the
// setter that reads it: the parser reads the command line by the rows,
// --help lists them, and a test holds the man page's option list to them
// (tests/option_tables_test.cpp), so that none of them can say other than
// the rest.  A default lives where the program keeps it (the options'
// initial values, or the part that applies it): its row shows it from
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace apps {

// An option as the command line gave it, for its row's setter.
struct GivenOption {
  std::string name;        // as given, without "=" and the value: "--com2"
  int number = 0;          // N of a numbered option ("--comN"), from 1; else 0
  std::string_view value;  // after "=", or the next argument where the table allows
  bool hasValue = false;   // whether a value was given at all ("--new-season=" has an empty one)
};

enum class RowKind : std::uint8_t {
  kHeading,    // a heading of the list: `spelling` is its title, `help` a note after it
  kOption,     // an option the parser reads, with `set`
  kForm,       // the option of the row above written with another value, read by that row's setter
  kElsewhere,  // listed for the reader, read by another part (the door's own switches)
};

template <typename Options>
struct OptionRow {
  using Fallback = std::string (*)(const Options& defaults);
  using Setter = bool (*)(Options& options, const GivenOption& given, std::string& error);

  static constexpr OptionRow Heading(std::string_view title, std::string_view note = {}) {
    return {RowKind::kHeading, title, note, nullptr, nullptr};
  }
  static constexpr OptionRow Option(std::string_view spelling, std::string_view help, Setter set,
                                    Fallback fallback = nullptr) {
    return {RowKind::kOption, spelling, help, fallback, set};
  }
  static constexpr OptionRow Form(std::string_view spelling, std::string_view help, Fallback fallback = nullptr) {
    return {RowKind::kForm, spelling, help, fallback, nullptr};
  }
  static constexpr OptionRow Elsewhere(std::string_view spelling, std::string_view help, Fallback fallback = nullptr) {
    return {RowKind::kElsewhere, spelling, help, fallback, nullptr};
  }
  // The setter of an option that turns a flag of the options on ("--version").
  template <bool Options::*Flag>
  static bool TurnOn(Options& options, const GivenOption&, std::string&) {
    options.*Flag = true;
    return true;
  }

  RowKind kind = RowKind::kOption;
  // How it is written: its names parted by ", " ("-h, --help"), each with
  // "=VALUE" when it must have a value or "[=VALUE]" when it may.  A name
  // without a leading "-" is a command, read only as the first word, and
  // the words after it stand for its operands ("dump IN.DAT [OUT.txt]").
  // "N" in a name stands for the number of a numbered option ("--comN").
  std::string_view spelling;
  // What it does, one paragraph that the list wraps; "{}" is where the
  // default stands in it.
  std::string_view help;
  // The default as the option would be given it, from the options as they
  // start; nullptr when there is none to show.
  Fallback fallback = nullptr;
  // Takes the option into `options`; false, with a message, when it cannot.
  Setter set = nullptr;
};

template <typename Options>
struct OptionTable {
  std::span<const OptionRow<Options>> rows;
  int numbers = 0;              // N of a numbered option runs from 1 to this
  bool valueMayFollow = false;  // "--name value" as well as "--name=value"
  // Where the words after "--" go; nullptr: "--" is no option.
  std::vector<std::string> Options::*rest = nullptr;
  // Takes a word that is no option; nullptr: such a word is refused.
  bool (*operand)(Options& options, std::string_view word, std::string& error) = nullptr;
  std::size_t textColumn = 28;  // where --help's text of an option starts
  // What is said of an option the table does not have; nullptr: that it is
  // unknown, and to see --help.
  std::string (*unknown)(std::string_view name) = nullptr;
};

// --- what the table's rows say, for the parser, --help and the tests ---

enum class ValueUse : std::uint8_t { kNone, kRequired, kOptional };

struct SpelledName {
  std::string_view name;  // "--comN", "-h", "build"
  ValueUse value = ValueUse::kNone;
};

// The names a row's spelling gives, in order.
std::vector<SpelledName> NamesOf(std::string_view spelling);
// The spellings of a row parted by ", " (for its names: "-h" and "--help").
std::vector<std::string_view> SpellingsOf(std::string_view spelling);
// Whether `given` is `name`, "N" in it standing for 1 to `numbers`; the
// number is put in `number`.
bool NameMatches(std::string_view name, std::string_view given, int numbers, int& number);
// A row's help with its default put in.
std::string HelpWithDefault(std::string_view help, const std::string& fallback);
// One entry of --help's list: the spelling, then the text from `column` on,
// wrapped to 79 columns.
std::string ListEntry(std::string_view spelling, std::string_view text, std::size_t column);

// --- the parser ---

// Reads `arguments` (without the program's name) into `options` by the
// table.  False, with a message in `error`, at the first it cannot take.
template <typename Options>
bool ParseCommandLine(const OptionTable<Options>& table, const std::vector<std::string>& arguments, Options& options,
                      std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (table.rest && argument == "--") {
      (options.*table.rest).assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      return true;
    }
    const bool isOption = argument.size() > 1 && argument.front() == '-';
    std::string_view name = argument;
    GivenOption given;
    if (const std::size_t equals = name.find('='); isOption && equals != std::string_view::npos) {
      given.value = name.substr(equals + 1);
      given.hasValue = true;
      name = name.substr(0, equals);
    }
    const OptionRow<Options>* row = nullptr;
    ValueUse use = ValueUse::kNone;
    for (const OptionRow<Options>& candidate : table.rows) {
      if (candidate.kind != RowKind::kOption || row) continue;
      for (const SpelledName& spelled : NamesOf(candidate.spelling)) {
        const bool isCommand = spelled.name.front() != '-';
        if (isCommand == isOption || (isCommand && i != 0)) continue;
        if (!NameMatches(spelled.name, name, table.numbers, given.number)) continue;
        row = &candidate;
        use = spelled.value;
        break;
      }
    }
    if (!row) {
      if (isOption) {
        error = table.unknown ? table.unknown(name) : "unknown option " + std::string(name) + " (see --help)";
        return false;
      }
      if (!table.operand) {
        error = "unexpected argument '" + argument + "'";
        return false;
      }
      if (!table.operand(options, argument, error)) return false;
      continue;
    }
    given.name = std::string(name);
    if (given.hasValue && use == ValueUse::kNone) {
      error = given.name + " takes no value";
      return false;
    }
    if (!given.hasValue && use == ValueUse::kRequired) {
      if (!table.valueMayFollow || i + 1 >= arguments.size()) {
        error = given.name + " wants a value";
        return false;
      }
      given.value = arguments[++i];
      given.hasValue = true;
    }
    if (!row->set(options, given, error)) return false;
  }
  return true;
}

// --- --help ---

// An example of --help: the arguments after the program's name, and what
// they do.
struct UsageExample {
  std::string_view arguments;
  std::string_view meaning;
};

// The examples as --help gives them: each command line on a line of its
// own, what it does below it.
std::string ExampleList(std::string_view program, std::span<const UsageExample> examples);

// The table as --help lists it: each heading on a line of its own after a
// blank one, each option with its text beside it.
template <typename Options>
std::string OptionList(const OptionTable<Options>& table) {
  const Options defaults{};
  std::string list;
  for (const OptionRow<Options>& row : table.rows) {
    if (row.kind == RowKind::kHeading) {
      list += '\n';
      list += row.spelling;
      if (!row.help.empty()) {
        list += " (";
        list += row.help;
        list += ')';
      }
      list += ":\n";
      continue;
    }
    const std::string fallback = row.fallback ? row.fallback(defaults) : std::string();
    list += ListEntry(row.spelling, HelpWithDefault(row.help, fallback), table.textColumn);
  }
  return list;
}

}  // namespace apps
