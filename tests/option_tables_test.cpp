// Each executable's option table against what is made of it and what it
// stands for: its man page lists the same options under the same headings
// and gives the defaults the table shows; --help gives them too; and a
// default given on the command line changes nothing, so the default shown
// is the one the program keeps.  Also the parser the tables share.
#include <strings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/bworvand/own_options.h"
#include "apps/common/option_table.h"
#include "apps/orvandiq-pc/front_end_options.h"
#include "apps/orvandiq-server/server_options.h"
#include "base/records.h"
#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/case_names.h"
#include "tests/support/man_page.h"
#include "tools/orvq/command_line.h"

namespace {

using testing_support::ManEntry;

// What the tests need of a table, whatever its options are.
struct TableRow {
  // Tells a heading from an option. Both stand in one list, in the table's order, since the man
  // page is compared with headings and options together.
  apps::RowKind kind;
  std::string spelling;
  std::string help;
  std::string fallback;  // empty: none shown
};

// Each program's table has an option type of its own, so the tables have no common type. This
// holds one flattened into plain strings, which lets a single parameterized test run over all of
// them.
struct Executable {
  const char* name;
  std::vector<std::string> sections;  // of its man page, that list its options
  std::vector<TableRow> rows;
  std::string list;  // the table as --help lists it
};

template <typename Options>
Executable Described(const char* name, std::vector<std::string> sections, const apps::OptionTable<Options>& table) {
  Executable e{name, std::move(sections), {}, apps::OptionList(table)};
  // A default is not stored as text: the row's function makes it from a set of options. Given
  // options nobody has touched, it yields what the program starts with. A row without such a
  // function gets an empty string, which the tests take for \"none shown\".
  const Options defaults{};
  for (const apps::OptionRow<Options>& row : table.rows) {
    e.rows.push_back({row.kind, std::string(row.spelling), std::string(row.help),
                      row.fallback ? row.fallback(defaults) : std::string()});
  }
  return e;
}

std::vector<Executable> Executables() {
  return {Described("orvandiq-pc", {"OPTIONS"}, front_end::kFrontEndOptions),
          Described("orvq", {"COMMANDS"}, questions::kToolOptions),
          Described("bworvand", {"OPTIONS"}, bworvand::kOwnOptions),
          Described("orvandiq-server", {"OPTIONS", "COMMANDS"}, server::kServerOptions)};
}

bool SameSpelling(std::string_view a, std::string_view b) {
  // Man pages write a placeholder in italics, --help in capitals.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class OptionTable : public ::testing::TestWithParam<Executable> {};

TEST_P(OptionTable, IsWhatTheManPageLists) {
  const Executable& e = GetParam();
  // The entries come in the page's order from the named sections only, so an option described
  // elsewhere on the page does not count as listed.
  const std::vector<ManEntry> man =
      testing_support::ManOptionEntries(std::string(ORVANDIQ_SOURCE_DIR) + "/docs/man/" + e.name + ".1", e.sections);
  std::vector<std::string> tableList;
  std::vector<std::string> manList;
  for (const TableRow& row : e.rows) {
    // The prefix keeps a heading from matching an option of the same text. The parentheses are
    // needed, as + binds more tightly than ?: does.
    tableList.push_back((row.kind == apps::RowKind::kHeading ? "heading: " : "") + row.spelling);
  }
  for (const ManEntry& entry : man) manList.push_back((entry.heading ? "heading: " : "") + entry.tag);
  // Fatal, because the loop below indexes both lists by position. One option lacking on either
  // side would also shift all that follow and bury the cause under mismatches, so the man page's
  // list is printed whole.
  ASSERT_EQ(tableList.size(), manList.size()) << ::testing::PrintToString(manList);
  for (std::size_t i = 0; i < tableList.size(); ++i) {
    EXPECT_TRUE(SameSpelling(tableList[i], manList[i]))
        << tableList[i] << " in the table, " << manList[i] << " in the man page";
  }
  // The default shown is the one the page gives.
  for (std::size_t i = 0; i < e.rows.size() && i < man.size(); ++i) {
    if (e.rows[i].fallback.empty()) continue;
    // Looks for the default as plain text anywhere in the entry of the same position. This relies
    // on the comparison above: the two entries at i belong together only if the lists agree.
    EXPECT_NE(man[i].text.find(e.rows[i].fallback), std::string::npos)
        << e.rows[i].spelling << ": the page does not give the default " << e.rows[i].fallback << ":\n"
        << man[i].text;
  }
}

// The entry of --help's list that starts with `spelling`, from `from` on:
// its line and the more deeply indented ones below it.
std::string ListedEntry(const std::string& list, const std::string& spelling, std::size_t& from) {
  // The list must begin with a newline, or an entry on its first line would not be found. Two
  // spaces after the newline mark the start of an entry, so a spelling mentioned inside a help
  // text is passed over. When nothing is found, `from` stays as it was.
  const std::size_t start = list.find("\n  " + spelling, from);
  if (start == std::string::npos) return {};
  std::size_t end = list.find('\n', start + 1);
  while (end != std::string::npos && list.compare(end, 4, "\n   ") == 0) end = list.find('\n', end + 1);
  // The next search starts behind this entry's own newline, so a row that is listed earlier than
  // its predecessor is not found: this is how the table's order is checked.
  from = start + 1;
  // In \"\\n  -f  a flag\\n      more\\n  -g\" the entry starts at 0 and its first line ends at
  // 13. The three spaces there carry it on to 24, where only two follow, so characters 1 to 23 are
  // returned. If the list ends first, end is npos and substr stops at the end of the text.
  return list.substr(start + 1, end - start - 1);
}

TEST_P(OptionTable, IsWhatHelpListsWithItsDefaultsInLinesOf79Columns) {
  const Executable& e = GetParam();
  // The newline in front gives the first line the same start as all others, which both the heading
  // search and ListedEntry rely on.
  const std::string list = "\n" + e.list;
  std::size_t from = 0;
  for (const TableRow& row : e.rows) {
    if (row.kind == apps::RowKind::kHeading) {
      // Headings are looked for from the top of the list and do not move `from`, so this shows
      // that they are there but not where; the order of headings is compared with the man page
      // instead.
      EXPECT_NE(list.find("\n" + row.spelling), std::string::npos) << row.spelling;
      continue;
    }
    const std::string entry = ListedEntry(list, row.spelling, from);
    // Fatal, since `from` has not moved and the checks below would have no entry to look into.
    ASSERT_FALSE(entry.empty()) << row.spelling << " is not listed, or not in the table's order";
    EXPECT_EQ(entry.find("{}"), std::string::npos) << entry;
    if (!row.fallback.empty()) {
      EXPECT_NE(entry.find(row.fallback), std::string::npos)
          << row.spelling << " does not show its default " << row.fallback << ":\n"
          << entry;
    }
  }
  for (std::size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
    // The distance between two newlines is the line's length in bytes, without the newline itself.
    // The first line measured is the empty one put in front above.
    EXPECT_LE(end - start, 79u) << list.substr(start, end - start);
  }
}

INSTANTIATE_TEST_SUITE_P(Executables, OptionTable, ::testing::ValuesIn(Executables()),
                         [](const ::testing::TestParamInfo<Executable>& info) {
                           // Test names may hold only letters, digits and underscores, so a name
                           // such as orvandiq-pc has to be converted before it can serve as one.
                           return testing_support::CaseName(info.param.name);
                         });

// The default a row of `table` shows, found by its spelling.
template <typename Options>
std::string ShownDefault(const apps::OptionTable<Options>& table, std::string_view spelling) {
  for (const apps::OptionRow<Options>& row : table.rows) {
    // The spelling must match exactly, case and placeholder included, so the tests below have to
    // name a row just as the table writes it.
    if (row.spelling == spelling && row.fallback) return row.fallback(Options{});
  }
  // Records the failure without leaving the caller, which goes on with an empty default. A row
  // renamed in the table is thus reported by its old spelling, before any mismatch that follows
  // from it.
  ADD_FAILURE() << "no default shown for " << spelling;
  return {};
}

front_end::FrontEndOptions FrontEndParsed(const std::vector<std::string>& arguments) {
  front_end::FrontEndOptions options;
  std::string error;
  // EXPECT and not ASSERT, as the function returns a value: after a refusal the test goes on with
  // whatever was read so far, with the parser's message already reported.
  EXPECT_TRUE(front_end::ParseFrontEndOptions(arguments, options, error)) << error;
  return options;
}

TEST(OptionDefaults, OfTheFrontEndGivenOnItsCommandLineChangeNothing) {
  const auto shown = [](std::string_view spelling) { return ShownDefault(front_end::kFrontEndOptions, spelling); };
  const front_end::FrontEndOptions nothing = FrontEndParsed({});
  // One row with N in its spelling stands for a whole family of numbered options, so its default
  // is given to several of them: all four ports for --comN, the first and the last for the
  // character set.
  front_end::FrontEndOptions given = FrontEndParsed(
      {"--com1=" + shown("--comN=none"), "--com2=" + shown("--comN=none"), "--com3=" + shown("--comN=none"),
       "--com4=" + shown("--comN=none"), "--uart=" + shown("--uart=KIND"), "--escape=" + shown("--escape=N"),
       "--guard=" + shown("--guard=N"), "--dtr=" + shown("--dtr=0|2"), "--echo=" + shown("--echo=on|off"),
       "--com1-charset=" + shown("--comN-charset=utf8|cp437"), "--com4-charset=" + shown("--comN-charset=utf8|cp437"),
       "--journal=" + shown("--journal=events|screens")});
  // The modems' settings given are those they have when none is given.
  const platform::HayesSettings a = front_end::ModemSettings(nothing.modem);
  const platform::HayesSettings b = front_end::ModemSettings(given.modem);
  EXPECT_EQ(a.escapeCharacter, b.escapeCharacter);
  EXPECT_EQ(a.guardTime, b.guardTime);
  EXPECT_EQ(a.dtr, b.dtr);
  EXPECT_EQ(a.echo, b.echo);
  // The modem part has been judged above by its effect. Making it equal here lets the comparison
  // of the whole structure cover every other option at once.
  given.modem = nothing.modem;
  EXPECT_TRUE(given == nothing);
  EXPECT_TRUE(nothing == front_end::FrontEndOptions{}) << "nothing given is the options as they start";
  // The address a telnet, connect or web plug has without one.
  EXPECT_EQ(FrontEndParsed({"--com1=telnet:23"}).ports[0].address, shown("--comN=telnet:[ADDR:]PORT"));
  // ports[0] is COM1: the number in the option counts from 1, the array from 0. Only the port
  // number is given, so the address found must come from the program.
  EXPECT_EQ(FrontEndParsed({"--com1=connect:23"}).ports[0].address, shown("--comN=connect:[HOST:]PORT"));
}

server::ServerOptions ServerParsed(const std::vector<std::string>& arguments) {
  server::ServerOptions options;
  std::string error;
  EXPECT_TRUE(server::ParseServerOptions(arguments, options, error)) << error;
  return options;
}

TEST(OptionDefaults, OfTheServerGivenOnItsCommandLineChangeNothing) {
  const auto shown = [](std::string_view spelling) { return ShownDefault(server::kServerOptions, spelling); };
  // Three options share this row, and so its default is a single text with three values parted by
  // a comma and a space. They are cut apart to be given one by one.
  const std::string dropFile = shown("--security=N, --minutes=N, --rate=N");
  const std::size_t comma = dropFile.find(", ");
  // If the text were \"50, 60, 38400\", comma would be 2 and second 6. That gives characters 0 to
  // 1 for the security, 6 - 2 - 2 = 2 characters from 4 for the minutes, and all from 8 for the
  // rate.
  const std::size_t second = dropFile.find(", ", comma + 2);
  const server::ServerOptions nothing = ServerParsed({});
  const server::ServerOptions given = ServerParsed(
      {"--telnet=" + shown("--telnet=[ADDR:]PORT"), "--ssh-charset=" + shown("--ssh-charset=auto|utf8|cp437"),
       "--telnet-charset=" + shown("--telnet-charset=cp437|utf8, --rlogin-charset=cp437|utf8"),
       "--nodes=" + shown("--nodes=N"), "--logins=" + shown("--logins=N"), "--per-address=" + shown("--per-address=N"),
       "--login-timeout=" + shown("--login-timeout=SECONDS"), "--login-idle=" + shown("--login-idle=SECONDS"),
       "--drain=" + shown("--drain=SECONDS"), "--folder=" + shown("--folder=DIR"),
       "--security=" + dropFile.substr(0, comma), "--minutes=" + dropFile.substr(comma + 2, second - comma - 2),
       "--rate=" + dropFile.substr(second + 2), "--ansi=" + shown("--ansi=auto|yes|no")});
  // Both listeners must be there before they are looked into below. That the one without arguments
  // has it too shows that telnet is on unless something else is asked for.
  ASSERT_TRUE(nothing.telnet && given.telnet);
  EXPECT_EQ(given.telnet->address, nothing.telnet->address);
  EXPECT_EQ(given.telnet->port, nothing.telnet->port);
  EXPECT_EQ(given.telnet->charset, nothing.telnet->charset);
  EXPECT_EQ(given.telnet->perAddress, nothing.telnet->perAddress);
  EXPECT_EQ(given.sshCharset, nothing.sshCharset);
  EXPECT_EQ(given.nodes, nothing.nodes);
  EXPECT_EQ(given.logins, nothing.logins);
  EXPECT_EQ(given.perAddress, nothing.perAddress);
  EXPECT_EQ(given.loginSeconds, nothing.loginSeconds);
  EXPECT_EQ(given.loginIdleSeconds, nothing.loginIdleSeconds);
  EXPECT_EQ(given.drainSeconds, nothing.drainSeconds);
  EXPECT_EQ(given.folder, nothing.folder);
  EXPECT_EQ(given.security, nothing.security);
  EXPECT_EQ(given.minutes, nothing.minutes);
  EXPECT_EQ(given.rate, nothing.rate);
  EXPECT_EQ(given.ansi, nothing.ansi);
  // This default is not among the arguments given above: it is checked as text, and the options
  // read without arguments must agree with it.
  EXPECT_EQ(shown("--rlogin=[ADDR:]PORT"), "off");
  EXPECT_FALSE(nothing.rlogin) << "the RLogin listener is off unless asked for";
}

// The names (`--name`) in the first cell of each row of the option table
// in the sysop's guide, with the row's text.
std::vector<std::pair<std::vector<std::string>, std::string>> GuideOptionRows(const std::string& path) {
  // A file that cannot be opened yields no lines and so no rows; the caller has to check for an
  // empty result, or a wrong path would look like a guide without options.
  std::ifstream in(path);
  std::vector<std::pair<std::vector<std::string>, std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the very start, so this keeps the table rows whose
    // first cell begins with an option in backquotes and skips headings, rulers and running text.
    if (line.rfind("| `-", 0) != 0) continue;
    const std::size_t cellEnd = line.find(" | ", 2);
    if (cellEnd == std::string::npos) continue;
    std::vector<std::string> names;
    const std::string cell = line.substr(0, cellEnd);
    for (std::size_t at = 0; (at = cell.find("`-", at)) != std::string::npos; ++at) {
      const std::size_t end = cell.find_first_of("=[`", at + 1);
      // In \"| `--nodes=N` | Up to 8 |\" the backquote is at 2 and the = at 10, so 10 - 2 - 1 = 7
      // characters from 3 give --nodes. The placeholder is left out, and a cell with several
      // options yields a name for each.
      names.push_back(cell.substr(at + 1, end - at - 1));
    }
    // Skips the three characters of the divider, so the text starts with the second cell and a
    // default cannot be found in the option's own spelling.
    rows.push_back({names, line.substr(cellEnd + 3)});
  }
  return rows;
}

TEST(OptionDefaults, OfTheServerAreWhatItsGuideSays) {
  const auto guide = GuideOptionRows(std::string(ORVANDIQ_SOURCE_DIR) + "/docs/server.md");
  ASSERT_FALSE(guide.empty());
  const server::ServerCommandLine defaults{};
  for (const apps::OptionRow<server::ServerCommandLine>& row : server::kServerOptions.rows) {
    // A row that covers several options is looked up by the first of them. It is enough for that
    // name to be anywhere in a guide row's first cell, so the guide may group or order them as it
    // likes.
    const std::string name(apps::NamesOf(row.spelling).front().name);
    if (name.front() != '-' || name == "-h") continue;  // the commands and --help have rows of their own there
    const auto found = std::find_if(guide.begin(), guide.end(), [&](const auto& entry) {
      return std::find(entry.first.begin(), entry.first.end(), name) != entry.first.end();
    });
    // Fatal, because `found` is dereferenced next and must not be the end of the list.
    ASSERT_NE(found, guide.end()) << name << " is not in the guide's option table";
    if (row.fallback) {
      EXPECT_NE(found->second.find(row.fallback(defaults)), std::string::npos)
          << name << ": the guide does not give the default " << row.fallback(defaults) << ":\n"
          << found->second;
    }
  }
}

// Stands in for the door's main routine when the test runs it on a machine: it stops after the
// command line, so no game is played. The program is loaded first, since reading the command line
// works on what that sets up.
void ReadDoorCommandLine() {
  LoadProgram();
  ReadCommandLine();
}

TEST(OptionDefaults, OfTheDoorAreWhatItsCommandLineGives) {
  const std::string shown = ShownDefault(bworvand::kOwnOptions, "/Dseconds");
  // No switch, a switch without a number and one with a letter in its place must all leave the
  // default. The first element names its type so that the other two can be plain braces.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/D"}, {"/Dx"}}) {
    auto machine = platform::Machine::ForTest(".");
    platform::RunProgram(*machine, ReadDoorCommandLine, arguments);
    // The result is read from a global after the program has run, so each round needs its own run,
    // on a fresh machine, before the comparison.
    EXPECT_EQ(std::to_string(CallerInfo.answerTimeLimit), shown) << ::testing::PrintToString(arguments);
  }
}

// --- the parser the tables share ---

struct Picked {
  int level = 0;
  std::vector<int> ports;
  std::string name;
  bool flag = false;
  std::string maybe;
  // Tells \"--maybe=\", whose value is empty, from \"--maybe\" without one: the string alone is
  // empty in both cases.
  bool maybeGiven = false;
  std::vector<std::string> words;
  std::vector<std::string> rest;
};

using PickedRow = apps::OptionRow<Picked>;

// One row for each form the parser knows. Each setter receives the option as given and returns
// true to accept it; one that refuses writes its own message into the error and returns false.
const PickedRow kPickedRows[] = {
    PickedRow::Option("go [FILE]...", "a command",
                      [](Picked& p, const apps::GivenOption&, std::string&) {
                        p.name = "go";
                        return true;
                      }),
    PickedRow::Option("--level=N", "a number",
                      [](Picked& p, const apps::GivenOption& g, std::string& error) {
                        // Compares the whole value, so \"12\" or an empty one is refused here.
                        // Only a single character is left for the subtraction below, where '2' -
                        // '0' gives 2.
                        if (g.value != "1" && g.value != "2") {
                          error = g.name + " is 1 or 2";
                          return false;
                        }
                        p.level = g.value[0] - '0';
                        return true;
                      }),
    PickedRow::Option("--portN=X", "a numbered option",
                      [](Picked& p, const apps::GivenOption& g, std::string&) {
                        // The setter gets the number already taken out of the option's name:
                        // --port3=x arrives as 3. The numbers are kept in the order given, so the
                        // test can see that options are handled from left to right.
                        p.ports.push_back(g.number);
                        return true;
                      }),
    PickedRow::Option("-f, --flag", "a flag",
                      [](Picked& p, const apps::GivenOption&, std::string&) {
                        p.flag = true;
                        return true;
                      }),
    PickedRow::Option("--maybe[=X]", "an optional value",
                      [](Picked& p, const apps::GivenOption& g, std::string&) {
                        p.maybe = std::string(g.value);
                        p.maybeGiven = g.hasValue;
                        return true;
                      }),
};

bool TakeWord(Picked& p, std::string_view word, std::string&) {
  p.words.emplace_back(word);
  return true;
}

// The 3 is the highest number --portN accepts: --port3 is read, --port4 is unknown. What follows a
// bare -- goes into `rest` unread, and TakeWord receives the words that are neither an option, a
// value nor a command.
const apps::OptionTable<Picked> kPicked{kPickedRows, 3, true, &Picked::rest, TakeWord};

TEST(OptionParser, ReadsEachKindOfOptionByTheTable) {
  Picked p;
  std::string error;
  ASSERT_TRUE(apps::ParseCommandLine(
      kPicked, {"go", "--level", "2", "--port3=x", "--port1=y", "-f", "go", "--maybe", "a", "--", "--level=9", "b"}, p,
      error))
      << error;
  EXPECT_EQ(p.name, "go");
  // Also shows that reading stops at the --: the later --level=9 would have been refused by the
  // setter, and the parse with it.
  EXPECT_EQ(p.level, 2) << "a value may follow as the next word";
  EXPECT_EQ(p.ports, (std::vector<int>{3, 1}));
  EXPECT_TRUE(p.flag);
  EXPECT_FALSE(p.maybeGiven) << "an optional value only after =";
  // The first \"go\" is the command and is not among the words; the second, no longer in first
  // place, is. \"a\" is here because --maybe takes a value only after =, so the next word stands
  // for itself.
  EXPECT_EQ(p.words, (std::vector<std::string>{"go", "a"})) << "a command only as the first word";
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--level=9", "b"}));
  // A fresh object, so that maybeGiven can have become true only through this second command line.
  Picked q;
  ASSERT_TRUE(apps::ParseCommandLine(kPicked, {"--maybe=", "--flag"}, q, error)) << error;
  EXPECT_TRUE(q.maybeGiven);
  EXPECT_EQ(q.maybe, "");
}

struct Refusal {
  const char* what;
  std::vector<std::string> arguments;
  // The entire message, compared exactly, so a change to the parser's wording has to be made here
  // as well.
  const char* says;
};

class OptionParserRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(OptionParserRefuses, WithAMessage) {
  // Each case starts from an untouched object and an empty error, so the message compared is the
  // one this command line produced.
  Picked p;
  std::string error;
  EXPECT_FALSE(apps::ParseCommandLine(kPicked, GetParam().arguments, p, error));
  EXPECT_EQ(error, GetParam().says);
}

// A number outside 1 to 3, or the letter N itself, gets the same message as a name that is not in
// the table at all. In the last case the parser passes on the setter's message unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParserRefuses,
    ::testing::Values(Refusal{"unknown", {"--colour"}, "unknown option --colour (see --help)"},
                      Refusal{"a number past the table's", {"--port4=x"}, "unknown option --port4 (see --help)"},
                      Refusal{"a number 0", {"--port0=x"}, "unknown option --port0 (see --help)"},
                      Refusal{"no number", {"--portN=x"}, "unknown option --portN (see --help)"},
                      Refusal{"a value missing at the end", {"--level"}, "--level wants a value"},
                      Refusal{"a value to a flag", {"--flag=yes"}, "--flag takes no value"},
                      Refusal{"the setter's own", {"--level=3"}, "--level is 1 or 2"}),
    testing_support::NameByWhat());

}  // namespace
