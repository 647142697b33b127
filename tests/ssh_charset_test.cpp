// What an SSH caller's terminal is taken to speak, from the locale its
// client sends and the terminal type of its pty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/orvandiq-server/ssh_charset.h"

namespace {

using server::SshCharsetChoice;

// The locale is a list of pairs and not a map, so a case fixes the order in which the variables
// arrive and can show that precedence does not come from position.
struct CharsetCase {
  const char* label;
  SshCharsetChoice choice;
  std::string terminal;
  std::vector<std::pair<std::string, std::string>> locale;
  net::Charset expected;
};

class SshCharset : public ::testing::TestWithParam<CharsetCase> {};

// The setting, the terminal type and the locale are the only inputs, so each case can be read as
// one row of a decision table.
TEST_P(SshCharset, IsTakenFromTheLocaleThenTheTerminal) {
  platform::SshTerminal terminal;
  terminal.type = GetParam().terminal;
  terminal.locale = GetParam().locale;
  EXPECT_EQ(server::SshCallerCharset(GetParam().choice, terminal), GetParam().expected);
}

// Many cases set the inputs against each other so that the result tells which one decided. "xterm"
// with no locale gives UTF-8, so CP437 for "xterm" with LANG=C must come from the locale. LC_ALL
// wins although LANG stands before it in the list. A fixed setting beats both: "ansi-bbs" and
// LANG=C each point to CP437, yet kUtf8 gives UTF-8. Labels become test names unchanged, so a new
// one must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SshCharset,
    ::testing::Values(
        CharsetCase{"AUnixTerminalWithoutALocale", SshCharsetChoice::kAuto, "xterm-256color", {}, net::Charset::kUtf8},
        CharsetCase{"NoPtyAtAll", SshCharsetChoice::kAuto, "", {}, net::Charset::kUtf8},
        CharsetCase{"AnAnsiBbsTerminal", SshCharsetChoice::kAuto, "ansi-bbs", {}, net::Charset::kCp437},
        CharsetCase{"SyncTerm", SshCharsetChoice::kAuto, "syncterm", {}, net::Charset::kCp437},
        CharsetCase{"PcAnsiInCapitals", SshCharsetChoice::kAuto, "PCANSI", {}, net::Charset::kCp437},
        CharsetCase{"LangC", SshCharsetChoice::kAuto, "xterm", {{"LANG", "C"}}, net::Charset::kCp437},
        CharsetCase{"LangUtf8", SshCharsetChoice::kAuto, "ansi", {{"LANG", "en_US.UTF-8"}}, net::Charset::kUtf8},
        CharsetCase{
            "LangUtf8WithoutTheDash", SshCharsetChoice::kAuto, "xterm", {{"LANG", "de_DE.utf8"}}, net::Charset::kUtf8},
        CharsetCase{"LcAllGoesBeforeLang",
                    SshCharsetChoice::kAuto,
                    "xterm",
                    {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}},
                    net::Charset::kUtf8},
        CharsetCase{"LcCtypeGoesBeforeLang",
                    SshCharsetChoice::kAuto,
                    "xterm",
                    {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "en_US.ISO-8859-1"}},
                    net::Charset::kCp437},
        CharsetCase{"AnEmptyLcAllCountsForNothing",
                    SshCharsetChoice::kAuto,
                    "xterm",
                    {{"LC_ALL", ""}, {"LANG", "C"}},
                    net::Charset::kCp437},
        CharsetCase{"OtherVariablesCountForNothing",
                    SshCharsetChoice::kAuto,
                    "ansi",
                    {{"LC_TIME", "en_US.UTF-8"}},
                    net::Charset::kCp437},
        CharsetCase{"TheSysopSaysUtf8", SshCharsetChoice::kUtf8, "ansi-bbs", {{"LANG", "C"}}, net::Charset::kUtf8},
        CharsetCase{
            "TheSysopSaysCp437", SshCharsetChoice::kCp437, "xterm", {{"LANG", "C.UTF-8"}}, net::Charset::kCp437}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
