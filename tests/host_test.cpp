
/*
 * Checks how the door turns outside text into its caller state: number parsing, drop file lines,
 * the limits file, the rate for opening the port and the status line on row 25. The results land
 * in globals such as CallerInfo, so a test that touches them first creates a DoorState, a DoorRun
 * or a CallerRun and reads the globals after the call. Some tests call a single reader directly on
 * a file they have just written, while others run the whole door and also look at its prompts,
 * screen and exit code. Most of the rules stand in tables of cases, where each case carries its
 * input beside the values expected from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/records.h"
#include "door/door.h"
#include "host/host.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "tests/support/caller_run.h"
#include "tests/support/case_names.h"
#include "tests/support/door_run.h"
#include "tests/support/door_state.h"
#include "tests/support/drop_file.h"

namespace {

using testing_support::DoorRun;
using testing_support::DoorState;
using testing_support::DropFileText;
using testing_support::SampleQuestions;

// ReadDropFile takes no name: it reads whatever file the global DropFile was last assigned, so the
// assignment has to come first.
void ReadDropFileNamed(const char* name) {
  AssignShared(DropFile, name);
  ReadDropFile();
}

TEST(ParseNumber, FollowsItsSevenRules) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // Leading spaces are skipped, but a trailing space or a tab spoils the number. A "$" starts
  // hexadecimal and may follow the sign, so "-$10" is -16. Decimal digits stop at 2147483647 with
  // either sign, which is why -2147483648 is refused although 32 bits can hold it. Hexadecimal may
  // fill all 32 bits, so "$FFFFFFFF" is -1, and leading zeros do not count towards that limit.
  const Case cases[] = {
      {"42", true, 42},
      {"  42", true, 42},
      {"42 ", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"$1E", true, 30},
      {"$1e", true, 30},
      {"-$10", true, -16},
      {"$", false, 0},
      {"-", false, 0},
      {"30x", false, 0},
      {"1 2", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"$0000000000FF", true, 255},
      {"00012", true, 12},
      {"\t5", false, 0},
      {"+-5", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseNumber(c.text, value), c.ok) << '"' << c.text << '"';
    // The value is compared only after a success, so what a refused text leaves in it is not laid
    // down here.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    // NumberOrZero folds a refusal into 0, so its callers cannot tell "0" from text that is no
    // number.
    EXPECT_EQ(NumberOrZero(c.text), c.ok ? c.value : 0) << '"' << c.text << '"';
  }
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  // Only spaces are trimmed. A tab stays, in line with ParseNumber refusing "\t5".
  EXPECT_EQ(TrimSpaces("\ta\t"), "\ta\t");
}

// One drop file and what must be read from it. Each change pairs a line number, counted from 1,
// with the text that replaces that line, and lineCount is the number of lines written.
struct DropCase {
  const char* what;
  std::vector<std::pair<int, std::string>> changes;
  int lineCount;
  bool ansi;
  std::int16_t security;
  std::string name;
  std::uint8_t port;
  std::int32_t portRate;
};

class DropFileLines : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFileLines, AreReadByTheirRules) {
  const DropCase& c = GetParam();
  DoorState door;
  auto changes = c.changes;
  changes.insert(changes.begin(), {5, "0"});
  door.dir().Write("BWDOORS.DAT", DropFileText(changes, c.lineCount));
  ReadDropFileNamed("BWDOORS.DAT");
  EXPECT_EQ(CallerInfo.ansiFlag, c.ansi) << c.what;
  EXPECT_EQ(CallerInfo.securityLevel, c.security) << c.what;
  EXPECT_EQ(std::string(CallerInfo.callerName.View()), c.name) << c.what;
  EXPECT_EQ(CallerInfo.comPortNumber, c.port) << c.what;
  EXPECT_EQ(CallerInfo.portRate, c.portRate) << c.what;
  EXPECT_TRUE(CallerInfo.localFlag) << c.what;  // line 5 reads 0 in every case
  EXPECT_FALSE(RemoteActive) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileLines,
    ::testing::Values(
        DropCase{"defaults", {}, 20, false, 20, "JOHN CALLER", 1, 2400},
        DropCase{"TRUE", {{10, "TRUE"}}, 20, true, 20, "JOHN CALLER", 1, 2400},
        DropCase{"one space before TRUE", {{10, " TRUE"}}, 20, true, 20, "JOHN CALLER", 1, 2400},
        DropCase{"xTRUE", {{10, "xTRUE"}}, 20, true, 20, "JOHN CALLER", 1, 2400},
        DropCase{"lower-case true", {{10, "true"}}, 20, false, 20, "JOHN CALLER", 1, 2400},
        DropCase{"two spaces before TRUE", {{10, "  TRUE"}}, 20, false, 20, "JOHN CALLER", 1, 2400},
        DropCase{"FALSE", {{10, "FALSE"}}, 20, false, 20, "JOHN CALLER", 1, 2400},
        DropCase{"port 258", {{6, "258"}}, 20, false, 20, "JOHN CALLER", 2, 2400},
        DropCase{"name not trimmed", {{2, "  Jane Doe  "}}, 20, false, 20, "  Jane Doe  ", 1, 2400},
        DropCase{"hex level", {{11, "$1E"}}, 20, false, 30, "JOHN CALLER", 1, 2400},
        DropCase{"level 30x", {{11, "30x"}}, 20, false, 0, "JOHN CALLER", 1, 2400},
        DropCase{"trimmed numbers", {{11, "  25  "}, {20, " 9600 "}}, 20, false, 25, "JOHN CALLER", 1, 9600},
        DropCase{"a long name is cut", {{2, std::string(300, 'n')}}, 20, false, 20, std::string(255, 'n'), 1, 2400},
        DropCase{"a short file", {}, 12, false, 20, "JOHN CALLER", 1, 0}),
    testing_support::NameByWhat());

// A drop file written on Unix ends its lines with LF alone; read as DOS text
// it would be one line, and the visit local with nobody there.
TEST(DropFile, LinesEndingInLfAloneReadAsTheHostMeantThem) {
  testing_support::CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  std::string unixText = DropFileText({{2, "UNIX CALLER"}, {11, "30"}});
  std::erase(unixText, '\r');
  run.dir().Write("bwdoors.dat", unixText);
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_FALSE(CallerInfo.localFlag);
  EXPECT_EQ(std::string(CallerInfo.callerName.View()), "UNIX CALLER");
  EXPECT_EQ(CallerInfo.securityLevel, 30);
  EXPECT_EQ(CallerInfo.minutesAllowed, 45);
  EXPECT_EQ(run.PromptsSent(), 1);  // the caller was served
}

TEST(DropFile, OnlyBwmessDatIsReadWhenItAloneExists) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(2));
  run.dir().Write("bwmess.dat", DropFileText({{2, "MESSAGE NODE"}, {5, "0"}, {11, "77"}}));
  run.AnswerPrompts("Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(std::string(CallerInfo.callerName.View()), "MESSAGE NODE");
  EXPECT_EQ(CallerInfo.securityLevel, 77);
  EXPECT_EQ(run.Count("Returning to BRAMWELT.  Please stand by..."), 0);  // line 5 of 0: local
}

TEST(DropFile, MissingWithoutLocalPlayGivesTheUsageText) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(2));
  // Neither /L nor a drop file is given, so the door has no caller to serve and must halt with
  // exit code 1.
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.ScreenRow(1).substr(0, 22), "BWDOORS.DAT not found!");
  EXPECT_EQ(run.ScreenRow(2).substr(0, 10), "Halting!!!");
  EXPECT_EQ(run.ScreenRow(3).substr(0, 12), "Local Usage:");
  EXPECT_EQ(run.ScreenRow(4).substr(0, 36), "BWORVAND /L /P C:\\BW\\DISPLAY\\DORBUL1");
  EXPECT_EQ(run.LocalTranscript(), "");  // the screen alone: nothing through the door's output
  // Halting early still goes through the runtime's exit, exactly once.
  EXPECT_EQ(run.runtimeExitRuns(), 1);
}

TEST(DropFile, PortOpenRateTakesTheLow16Bits) {
  DoorState door;
  CallerInfo.connectRateFlag = true;
  CallerInfo.connectRate = 115200;
  CallerInfo.portRate = 2400;
  // With the flag set the connect rate is used, and 115200 - 65536 = 49664. With it clear the port
  // rate is used instead.
  EXPECT_EQ(PortOpenRate(), 49664);
  CallerInfo.connectRateFlag = false;
  EXPECT_EQ(PortOpenRate(), 2400);
}

// One limits file and the minutes that a caller of security level 20 must have after it is read.
struct LimitCase {
  const char* what;
  std::string file;
  std::int16_t minutes;
};

class TimeLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimits, TheFirstMatchingLineWithValidMinutesWins) {
  const LimitCase& c = GetParam();
  DoorState door;
  door.dir().Write("BWORVAND.LMT", c.file);
  AssignShared(LimitsFile, "BWORVAND.LMT");
  CallerInfo.securityLevel = 20;
  // A value that no case's file sets, so 33 afterwards means that no line applied and the minutes
  // were left alone.
  CallerInfo.minutesAllowed = 33;
  ReadTimeLimits();
  EXPECT_EQ(CallerInfo.minutesAllowed, c.minutes) << c.what;
}

// A line is split at its first comma and both sides are read by ParseNumber's rules. That is why
// "20 ,45" fails on its trailing space while "20, 45" passes, and why "45,extra" is no number. A
// matching level with bad minutes does not end the search. The level is compared in 16 bits: 65556
// - 65536 = 20, and "$14" is 20 as well. The garbage case gives its length because the text holds
// NUL bytes.
INSTANTIATE_TEST_SUITE_P(Cases, TimeLimits,
                         ::testing::Values(LimitCase{"another level first", "10,30\r\n20,45\r\n", 45},
                                           LimitCase{"spaces around the line", "  20,45  \r\n", 45},
                                           LimitCase{"a space before the comma", "20 ,45\r\n", 33},
                                           LimitCase{"a space after the comma", "20, 45\r\n", 45},
                                           LimitCase{"bad minutes, then good", "20,abc\r\n20,40\r\n", 40},
                                           LimitCase{"minutes with more behind", "20,45,extra\r\n", 33},
                                           LimitCase{"zero minutes", "20,0\r\n", 0},
                                           LimitCase{"negative minutes", "20,-5\r\n", -5},
                                           LimitCase{"hexadecimal level", "$14,45\r\n", 45},
                                           LimitCase{"lines ending in LF alone", "10,30\n20,45\n", 45},
                                           LimitCase{"the first good line wins", "20,45\r\n20,50\r\n", 45},
                                           LimitCase{"no comma", "2045\r\n20\r\n", 33},
                                           LimitCase{"a level of 16 bits", "65556,15\r\n", 15},
                                           LimitCase{"garbage", std::string("\x01\xff,,\r\n\0\0,9\r\n,20\r\n", 16), 33},
                                           LimitCase{"no line end at the end", "20,44", 44}),
                         testing_support::NameByWhat());

TEST(TimeLimits, ZeroMinutesBecomeTenAndNegativeMinutesAllowNoGame) {
  // The lines name level 10, the level of a local player started with /L. ReadTimeLimits keeps 0
  // and -5 as they stand, so the change of 0 to ten minutes and the refusal of a negative time
  // show only in a whole run.
  for (const auto& [line, prompts] : {std::pair<std::string, int>{"10,0", 1}, {"10,-5", 0}}) {
    DoorRun run;
    run.WriteQuestions(SampleQuestions(2));
    run.dir().Write("BWORVAND.LMT", line + "\r\n");
    run.AnswerPrompts("Q");
    EXPECT_EQ(run.Run({"/L"}), 0);
    EXPECT_EQ(run.PromptsShown(), prompts) << line;
    const std::string expected = prompts == 1 ? "with 10 remaining." : "You have used all your allotted time!";
    EXPECT_EQ(run.Count(expected), 1) << line;
  }
}

class StatusLine : public ::testing::Test {
 protected:
  void Show() { ShowStatusLine(); }
  // The console counts rows from 0, so row 25 of the screen is index 24.
  std::string Row25() { return door_.console().RowText(24); }
  DoorState door_;
};

// The row has fixed places: labels at columns 0, 39 and 59, values at 6, 49 and 65, all counted
// from 0. The window must end at row 24 afterwards, so that scrolling text cannot carry the status
// line away.
TEST_F(StatusLine, LocalUsageShowsNameSecurityAndNoRate) {
  CallerInfo.callerName.Assign("Local Usage");
  CallerInfo.securityLevel = 10;
  CallerInfo.localFlag = true;
  Show();
  const std::string row = Row25();
  EXPECT_EQ(row.substr(0, 5), "User:");
  EXPECT_EQ(row.substr(6, 11), "Local Usage");
  EXPECT_EQ(row.substr(39, 9), "Security:");
  EXPECT_EQ(row.substr(49, 2), "10");
  EXPECT_EQ(row.substr(59, 5), "Baud:");
  EXPECT_EQ(row.substr(65, 3), "N/A");
  auto& screen = door_.console();
  EXPECT_EQ(screen.At(24, 0).attr, 0x1F);   // labels white on blue
  EXPECT_EQ(screen.At(24, 6).attr, 0x1E);   // values yellow on a colour display
  EXPECT_EQ(screen.At(24, 79).attr, 0x1F);  // the whole row is blue
  EXPECT_EQ(screen.WindowBottom(), 24);
  EXPECT_EQ(platform::crt::TextAttr(), 0x07);  // ANSI off: light grey on black afterwards
}

// Without a colour display the values are light grey on blue, 0x17. Dropping the blue background
// from that gives the 0x07 expected at the end.
TEST_F(StatusLine, ShowsTheConnectRateForACallerAndGreyValuesWithoutColour) {
  CallerInfo.callerName.Assign("JOHN");
  CallerInfo.connectRate = 28800;
  CallerInfo.ansiFlag = true;
  door_.console().SetColorDisplay(false);
  Show();
  EXPECT_EQ(Row25().substr(65, 5), "28800");
  EXPECT_EQ(door_.console().At(24, 65).attr, 0x17);
  EXPECT_EQ(platform::crt::TextAttr(), 0x07);  // ANSI on: the value colour stays, on black
}

// The name starts at column 6, so 34 letters fill columns 6 to 39 and the last one replaces the
// "S" of "Security:". This holds only while the labels are drawn before the name.
TEST_F(StatusLine, ALongNameCoversTheSecurityLabel) {
  CallerInfo.callerName.Assign(std::string(34, 'N'));
  Show();
  EXPECT_EQ(Row25()[39], 'N');
  EXPECT_EQ(Row25().substr(40, 8), "ecurity:");
  CallerInfo.callerName.Assign(std::string(200, 'M'));
  Show();
  EXPECT_EQ(Row25().substr(0, 5), "User:");  // a name past column 80 is cut, the row does not scroll
  EXPECT_EQ(Row25()[79], ' ');
}

// Besides leaving the row blank, a negative switch leaves the window at its full 25 rows.
TEST_F(StatusLine, ANegativeSwitchDrawsNothing) {
  CallerInfo.statusLineSwitch = -1;
  Show();
  EXPECT_EQ(Row25(), std::string(80, ' '));
  EXPECT_EQ(door_.console().WindowBottom(), 25);
}

struct CursorCase {
  const char* what;
  int row;
  int column;
  int expectedRow;
  int expectedColumn;
};

class StatusLineCursor : public ::testing::TestWithParam<CursorCase> {};

// GotoXY takes the column first, and both numbers count from 1. Drawing the status line moves the
// cursor up one row. From row 1 there is no row above, so it goes to column 1 and the old column
// is lost.
TEST_P(StatusLineCursor, MovesUpOneRowInTheSameColumn) {
  DoorState door;
  platform::crt::GotoXY(GetParam().column, GetParam().row);
  ShowStatusLine();
  EXPECT_EQ(platform::crt::WhereY(), GetParam().expectedRow);
  EXPECT_EQ(platform::crt::WhereX(), GetParam().expectedColumn);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLineCursor,
                         ::testing::Values(CursorCase{"from row 25", 25, 12, 24, 12},
                                           CursorCase{"from row 10", 10, 5, 9, 5},
                                           CursorCase{"top row goes home", 1, 30, 1, 1}),
                         testing_support::NameByWhat());

}  // namespace

namespace {

// A drop file given as raw bytes, with the name and security level that must come out of it.
struct GarbageCase {
  const char* what;
  std::string bytes;
  std::string name;
  std::int16_t security;
};

class DropFileGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(DropFileGarbage, IsReadByTheRulesWithoutHarm) {
  const GarbageCase& c = GetParam();
  DoorState door;
  door.dir().Write("BWDOORS.DAT", c.bytes);
  AssignShared(DropFile, "BWDOORS.DAT");
  ReadDropFile();
  EXPECT_EQ(std::string(CallerInfo.callerName.View()), c.name) << c.what;
  EXPECT_EQ(CallerInfo.securityLevel, c.security) << c.what;
  EXPECT_TRUE(CallerInfo.localFlag) << c.what;  // line 5 is no number: local
  // The reader has to close the file even when the text ends early or makes no sense.
  EXPECT_EQ(DropFile.state, SharedState::Closed) << c.what;
}

// Gives 4000 bytes without a line end. As 131 is odd, the sum runs through all 256 byte values
// before it repeats, NUL and Ctrl-Z among them. CR and LF are replaced: i = 2 gives 269 % 256 =
// 13, a CR, which becomes 'x'.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 4000; ++i) {
    const int b = (i * 131 + 7) % 256;
    bytes.push_back(static_cast<char>(b == '\r' || b == '\n' ? 'x' : b));
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileGarbage,
    ::testing::Values(GarbageCase{"binary without a line end", Binary(), "", 0},
                      GarbageCase{"a line of 10000 characters",
                                  "0\r\n" + std::string(10000, 'N') + "\r\nx\r\ny\r\nz\r\n", std::string(255, 'N'), 0},
                      GarbageCase{"NUL bytes",
                                  std::string("0\r\nA\0B\r\n\0\r\n\0\r\n\0\r\n1\r\n0\r\n0\r\n\r\nTRUE\r\n\0"
                                              "12\r\n",
                                              38),
                                  std::string("A\0B", 3), 0},
                      GarbageCase{"no line ends", "0 JOHN 2400 1 8 1 TRUE 30 0 0 45", "", 0},
                      GarbageCase{"Ctrl-Z early",
                                  "0\r\nJOHN\r\n\x1a"
                                  "555\r\n2400\r\n",
                                  "JOHN", 0}),
    testing_support::NameByWhat());

}  // namespace
