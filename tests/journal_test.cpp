/*
 * Tests the sysop's journal from a single line up to whole visits of the door, mostly within the
 * test's own process. A typical visit test makes a JournalCapture, then a DoorRun for local play
 * or a CallerRun for a caller, and has KeepJournal switch the journal on before it writes the
 * door's files and runs it. The texts captured are then compared with the screen, the exit code
 * and the score. EndWithoutDuration checks the form of the closing time and cuts it off, so the
 * rest can be compared exactly. The journal's name, target and hold and GameScore belong to the
 * process, not to a test, so a test that changes the target or the hold puts it back. Where
 * separate writers or another standard error are needed, the test forks.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/bworvand/wiring.h"
#include "base/records.h"
#include "door/door.h"
#include "platform/pc/console_attach.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/pc/visit_journal.h"
#include "tests/support/caller_run.h"
#include "tests/support/case_names.h"
#include "tests/support/door_run.h"
#include "tests/support/journal_capture.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scheduled_keys.h"

namespace {

using testing_support::AtClock;
using testing_support::CallerRun;
using testing_support::DoorRun;
using testing_support::JournalCapture;
using testing_support::SampleQuestions;
using testing_support::ScheduledKeys;

// --- the line itself ---

TEST(JournalLine, CarriesTheTimeTheNameAndTheProcessOnOneLine) {
  JournalCapture journal;
  platform::SetJournalName("bworvand");
  // One space replaces one control character: "\r\n" gives two, the escape gives one and leaves
  // its "[2J" as plain text, and the DEL at the end gives one more.
  platform::JournalLine("first\r\nsecond\x1b[2Jthird\x7f");
  // Set back before the first ASSERT, which could leave the test early; the line already written
  // keeps the name it was written under.
  platform::SetJournalName("orvandiq");
  const std::string raw = journal.Raw();
  ASSERT_EQ(std::count(raw.begin(), raw.end(), '\n'), 1);
  std::smatch match;
  // The match results point into this string, so it has to be a named one that lives as long as
  // they are read.
  const std::string line = raw.substr(0, raw.size() - 1);
  ASSERT_TRUE(std::regex_match(line, match, testing_support::JournalLinePattern())) << line;
  EXPECT_EQ(match[1], "bworvand");
  EXPECT_EQ(match[2], std::to_string(getpid()));
  // Control characters are spaces: a log on a terminal cannot be made to act.
  EXPECT_EQ(match[3], "first  second [2Jthird ");
}

TEST(JournalLine, ATextTooLongForOneWriteIsCutBetweenCharacters) {
  JournalCapture journal;
  std::string text;
  while (text.size() < 2 * platform::kMaxLineBytes) text += "\xE2\x95\x90";  // U+2550, three bytes
  platform::JournalLine(text);
  // Shows that the cut-off rest of the long text is dropped and does not turn up in the next line.
  platform::JournalLine("after");
  const std::string raw = journal.Raw();
  const std::size_t firstEnd = raw.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  // The limit includes the line end, which is why one is added to its position. Together with the
  // next check it leaves at most two bytes unused, as a third would have held another character:
  // for a limit of 100, the line is 98 to 100 bytes long.
  EXPECT_LE(firstEnd + 1, platform::kMaxLineBytes);
  EXPECT_GT(firstEnd + 3, platform::kMaxLineBytes - 1);  // cut no earlier than it must be
  const std::vector<std::string> texts = journal.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].size() % 3, 0u) << "a character was cut in half";
  EXPECT_EQ(texts[1], "after");
}

TEST(JournalFile, IsAppendedToAndAFileThatCannotBeOpenedKeepsTheJournalWhereItWas) {
  testing_support::TempDir dir;
  dir.Write("node.log", "an older line\n");
  std::string error;
  ASSERT_TRUE(platform::OpenJournalFile(dir.File("node.log"), error)) << error;
  platform::JournalLine("one");
  // The failed call puts the path into the error and leaves the target alone, so "two" follows
  // "one" in node.log.
  EXPECT_FALSE(platform::OpenJournalFile(dir.File("no-such-folder/x.log"), error));
  EXPECT_NE(error.find("no-such-folder/x.log: "), std::string::npos) << error;
  platform::JournalLine("two");
  // The target holds for the whole process, so it is put back before the temporary folder goes
  // away.
  platform::JournalToStandardError();
  EXPECT_TRUE(platform::JournalOnStandardError());
  const std::string log = dir.Read("node.log");
  EXPECT_EQ(log.rfind("an older line\n", 0), 0u);
  // "an older line" and its line end are 14 bytes; that line is not in the journal's form, so it
  // is cut off before parsing.
  const std::vector<std::string> texts = testing_support::JournalTexts(log.substr(14));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

// While the sysop's terminal shows the PC screen, lines for that terminal wait
// until it is given back; lines for a log file never wait.
TEST(JournalFile, LinesForTheTerminalShowingTheScreenWaitUntilItIsGivenBack) {
  testing_support::PtyPair pty;
  // The child can replace its standard error with the terminal and leave that of the test run
  // alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pty.Slave(), STDERR_FILENO);
    // The hold names the terminal that shows the screen, and after dup2 standard error is that
    // same terminal. The line therefore has to wait for ReleaseJournal, and the mark, written
    // directly, comes out first.
    platform::HoldJournalWhileTerminalShown(pty.Slave());
    platform::JournalLine("held");
    // A line not held would stand ahead of this mark.
    if (write(pty.Slave(), "<mark>", 6) != 6) _exit(1);
    platform::ReleaseJournal();
    // _exit skips destructors and exit handlers, which belong to the parent's copy of the test,
    // and does not flush output buffered before the fork a second time.
    _exit(0);
  }
  std::string seen;
  ASSERT_TRUE(pty.WaitFor(seen, "held"));
  // A missing mark fails here too: find then gives npos, and no position is greater than that.
  EXPECT_GT(seen.find("held"), seen.find("<mark>")) << "written while the screen was shown: " << seen;
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The other half of the rule: the same terminal is held, but the journal now goes to a file. The
  // texts are read before the release, so a line that waited would be missed.
  JournalCapture journal;
  platform::HoldJournalWhileTerminalShown(pty.Slave());
  platform::JournalLine("to the file at once");
  EXPECT_EQ(journal.Texts(), std::vector<std::string>{"to the file at once"});
  platform::ReleaseJournal();
}

// Nodes of a multi-line board share one log: each line goes out whole, so
// however the nodes' writes fall, no line holds parts of two.
TEST(JournalFile, NodesAppendingAtOnceNeverTearALine) {
  JournalCapture journal;
  constexpr int kNodes = 6;
  constexpr int kLines = 300;
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string error;
      // Opened anew in each child, so the writers share the file but not a file offset, like
      // separately started nodes. Lines can then only stay whole if each is appended in one piece.
      if (!platform::OpenJournalFile(journal.Path(), error)) _exit(1);
      for (int i = 0; i < kLines; ++i) {
        // Lengths from a few bytes to most of a line, so writes of every
        // size meet each other.
        const std::size_t length = static_cast<std::size_t>((i * 997 + node * 131) % 3000);
        platform::JournalLine("node " + std::to_string(node) + " line " + std::to_string(i) + " " +
                              std::string(length, static_cast<char>('a' + node)) + " end");
      }
      _exit(0);
    }
    nodes.push_back(pid);
  }
  // The log is read once all writers have ended, so no line can still be on its way.
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The number each node's next line must have, starting at 0 by the map's default. Nodes may mix
  // in any order, but each one's own lines have to come as 0, 1, 2 and so on; the count after the
  // loop catches lines lost at the end.
  std::map<int, int> nextLine;
  const std::regex entry(R"(node (\d) line (\d+) ([a-z]*) end)");
  for (const std::string& text : journal.Texts()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, entry)) << text.substr(0, 80);
    const int node = std::stoi(match[1]);
    const int line = std::stoi(match[2]);
    EXPECT_EQ(line, nextLine[node]++) << "node " << node << " lost or repeated a line";
    const std::string body = match[3];
    EXPECT_EQ(body.size(), static_cast<std::size_t>((line * 997 + node * 131) % 3000));
    EXPECT_EQ(body.find_first_not_of(static_cast<char>('a' + node)), std::string::npos);
  }
  for (int node = 0; node < kNodes; ++node) EXPECT_EQ(nextLine[node], kLines) << node;
}

// --- the console nobody watches ---

TEST(HeadlessScreen, EveryLineShownIsJournaledOnceAsUtf8) {
  JournalCapture journal;
  auto machine = platform::Machine::ForTest("/tmp");
  machine->journalScreens = true;
  std::string problem;
  // The headless console succeeds with a null result, so null is not a sign of failure here.
  EXPECT_EQ(platform::AttachConsole(*machine, platform::ConsoleKind::kHeadless, problem), nullptr);
  platform::ConsoleModel& screen = machine->console();
  // Two ways onto the screen: text sent through DosWrite has its ANSI sequences carried out, while
  // CrtWrite is used for text and window output without them. Both take CP437 bytes, hence the
  // cast from char.
  const auto dos = [&](std::string_view text) {
    for (char c : text) screen.DosWrite(static_cast<std::uint8_t>(c));
  };
  const auto crt = [&](std::string_view text) {
    for (char c : text) screen.CrtWrite(static_cast<std::uint8_t>(c));
  };
  // Byte FE is the small square of CP437 and has to come out as U+25A0 in UTF-8.
  crt("\xFE 16550 UART detected.\r\n");
  dos("\x1b[33;40;1mYellow\x1b[00;40m text\r\n\r\n");  // the colour is not text; the empty line is left out
  dos("Enter: ");
  dos("Q\r\n");        // a prompt and its answer are one line
  // The carriage return goes back to the first column, so "xy" covers "ab" and the line reads
  // "xyc".
  dos("abc\rxy\r\n");  // as the screen shows it
  dos("Question");
  dos("\x1b[2J");  // a line cut short by a clear screen still counts
  // The status line: written in a window of its own, at columns of its own.
  screen.SetWindow(1, 25, 80, 25);
  screen.ClearWindow();
  crt("User:");
  // The fields are placed by column, not in the order they are written: the name goes to column 7
  // last of all. It fills columns 7 to 10 and "Security:" begins at 40, which leaves the 29 blanks
  // expected below.
  screen.GotoXY(40, 1);
  crt("Security:");
  screen.GotoXY(7, 1);
  crt("J\x94rg");  // CP437 o with diaeresis
  screen.SetWindow(1, 1, 80, 24);
  // Of the 85 dashes 80 fill the row and five go to the next, so they count as two lines. The five
  // have no line end after them and must be in the journal once Finish has returned.
  crt(std::string(85, '-'));  // wraps at column 80
  machine->Finish();
  EXPECT_EQ(journal.Texts(),
            (std::vector<std::string>{"\u25A0 16550 UART detected.", "Yellow text", "Enter: Q", "xyc", "Question",
                                      "User: J\u00F6rg" + std::string(29, ' ') + "Security:", std::string(80, '-'),
                                      "-----"}));
}

// journalScreens is left as the machine has it from the start, and even a complete line leaves the
// journal empty.
TEST(HeadlessScreen, ShowsNothingInTheJournalUnlessAskedTo) {
  JournalCapture journal;
  auto machine = platform::Machine::ForTest("/tmp");
  std::string problem;
  EXPECT_EQ(platform::AttachConsole(*machine, platform::ConsoleKind::kHeadless, problem), nullptr);
  for (char c : std::string("Question\r\n")) machine->console().DosWrite(static_cast<std::uint8_t>(c));
  machine->Finish();
  EXPECT_EQ(journal.Raw(), "");
}

// --- a line for each event of a visit, the end with its code and reason ---

// A door machine keeping its journal as the executables do: the visit's
// start and end, and with `screens` the headless console's lines.
void KeepJournal(platform::Machine& machine, bool screens = false) {
  // Needed before Run: a machine without this flag writes no start or end line and leaves its
  // reason to be fetched with ExitReason.
  machine.journalVisit = true;
  machine.journalScreens = screens;
  std::string problem;
  platform::AttachConsole(machine, platform::ConsoleKind::kHeadless, problem);
}

// The journal's last line without its duration (", after 0m46s").
std::string EndWithoutDuration(const JournalCapture& journal) {
  // Takes the last text whatever else was journaled, so the end line has to be the last thing a
  // run writes.
  const std::string last = journal.Last();
  const std::size_t after = last.rfind(", after ");
  EXPECT_NE(after, std::string::npos) << last;
  // Without a duration the whole line goes to the pattern, which fails it; substr(npos) would
  // throw instead. The pattern knows minutes and seconds but no hours, so a run of an hour or more
  // does not pass.
  EXPECT_TRUE(
      std::regex_search(last.substr(after == std::string::npos ? 0 : after), std::regex(R"(^, after \d+m\d\ds$)")))
      << last;
  return last.substr(0, after);
}

// How the journal names the node of a machine that has no journalNode set.
std::string Folder(DoorRun& run) { return "folder " + run.dir().path(); }

TEST(VisitJournal, ByDefaultIsTheStartAndTheEndOfEachVisit) {
  JournalCapture journal;
  CallerRun run;
  KeepJournal(run.machine());
  run.WriteQuestions(SampleQuestions(5));
  // By line number: 2 is the name, 5 the baud rate, 11 the security level and 14 the minutes, and
  // each comes back in the start line.
  run.WriteDropFile({{2, "ADA LOVELACE"}, {5, "9600"}, {11, "20"}, {14, "45"}});
  // Index 0 belongs to COM1; the text is what the start line shows in parentheses after the port.
  run.machine().portLines[0] = "socket 3";
  run.CallerAnswers("12Q");
  EXPECT_EQ(run.Run(), 0);
  const std::vector<std::string> texts = journal.Texts();
  ASSERT_EQ(texts.size(), 2u) << journal.Raw();
  EXPECT_EQ(texts[0], "start: " + Folder(run) +
                          ", ADA LOVELACE, security level 20, 45 minutes, COM1 at 9600 baud "
                          "(socket 3)");
  // The number of right answers is taken from the game's own score after the run, so the test does
  // not depend on which answers the sample questions want.
  EXPECT_EQ(EndWithoutDuration(journal), "exit 0 (normal end: the player quit): " + Folder(run) +
                                             ", ADA LOVELACE, "
                                             "2 answers, " +
                                             std::to_string(GameScore.rightCount) + " right");
}

TEST(VisitJournal, NamesTheNodeAsTheExecutableNamesItAndCountsInWords) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine());
  // Takes the place of the folder in both the start and the end line.
  run.machine().journalNode = "node 7";
  run.WriteQuestions(SampleQuestions(5));
  // Gives security level 10, that of local play, one minute. The start line must then say "1
  // minute" in the singular, and the visit ends by the clock before "1Q" brings an answer into the
  // score.
  run.dir().Write("BWORVAND.LMT", "10,1\r\n");
  run.AnswerPrompts("1Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(journal.Texts().front(), "start: node 7, Local Usage, security level 10, 1 minute, local play");
  EXPECT_EQ(EndWithoutDuration(journal),
            "exit 0 (normal end: the time allowed was used up): node 7, Local Usage, "
            "0 answers, 0 right");
}

TEST(VisitJournal, TheDurationIsTheRunsOnTheMachinesClock) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine());
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts("1Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  // The start review's ANSI question waits its 46 seconds, as nobody answers it.
  EXPECT_TRUE(std::regex_search(journal.Last(), std::regex(", 1 answer, [01] right, after 0m4[6-9]s$")))
      << journal.Last();
  // 3725 seconds are 3600 + 2 * 60 + 5. The largest unit shown has no leading zero and those after
  // it have two digits, so 65 seconds give "1m05s" and not "0h01m05s".
  EXPECT_EQ(platform::JournalDuration(3725 * platform::kMicrosPerSecond), "1h02m05s");
  EXPECT_EQ(platform::JournalDuration(65 * platform::kMicrosPerSecond), "1m05s");
}

TEST(VisitJournal, ALocalVisitWithACallersLineSaysTheCallerGetsNothing) {
  JournalCapture journal;
  CallerRun run;
  KeepJournal(run.machine());
  run.machine().portLines[0] = "standard input/output";
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile({{5, "0"}});
  run.AnswerPrompts("Q");
  EXPECT_EQ(run.Run(), 0);
  const std::vector<std::string> texts = journal.Texts();
  // At least the start, the notice about the caller's line and the end.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind("start: " + Folder(run) + ", JOHN CALLER, security level 20, 45 minutes, local play", 0), 0u)
      << texts[0];
  EXPECT_EQ(texts[1].rfind("the drop file makes this visit local play at the console, so the caller's line "
                           "(standard input/output) gets nothing",
                           0),
            0u)
      << texts[1];
}

TEST(WaysOut, TheCallerQuits) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine(), true);
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts("12Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  const std::vector<std::string> texts = journal.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(EndWithoutDuration(journal), "exit 0 (normal end: the player quit): " + Folder(run) +
                                             ", Local Usage, 2 answers, " + std::to_string(GameScore.rightCount) +
                                             " right");
  // Spaced as on the screen: "User: Local Usage" has 17 characters, so 22 blanks bring "Security:"
  // to column 40, and 8 more after "Security: 10" bring "Baud:" to column 60.
  const std::string status =
      "User: Local Usage" + std::string(22, ' ') + "Security: 10" + std::string(8, ' ') + "Baud: N/A";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), status), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Thank you for playing Orvandiq!"), 1);
  // The prompt and the key typed at it form one line. The prompts answered with 1 and 2 end
  // differently, so the count for "Q" is one.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? Q"), 1);
  // The start line, then the status line before the game, as on the screen.
  EXPECT_EQ(texts.front().rfind("start: ", 0), 0u) << texts.front();
  EXPECT_LT(std::find(texts.begin(), texts.end(), status) - texts.begin(),
            std::find(texts.begin(), texts.end(), "QUESTION:") - texts.begin());
}

// The end's reason, each way out: local plays and callers' visits.
struct EndCase {
  // Names the case in the test's name and in failure messages.
  const char* what;
  bool caller;  // a caller's visit, else local play
  // Takes the base type so that one table serves both kinds of run; a caller's case gets its
  // CallerRun back through AsCaller.
  std::function<void(DoorRun&)> setUp;
  std::uint8_t sysopKey;  // an extended key the sysop presses in the first question, or 0
  int code;
  // "{dir}" stands for the run's folder, which is not known until the run has been made.
  std::string reason;  // within the parentheses
  std::string score;   // after the caller: ", 13 answers, 0 right", or nothing before the game
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class VisitEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(VisitEnd, SaysTheCodeTheReasonAndTheScore) {
  JournalCapture journal;
  // One body for both kinds of run. The branches below differ in the type they make, and with it
  // in whether a caller is at the other end of the line.
  const auto check = [&](DoorRun& run) {
    KeepJournal(run.machine());
    GetParam().setUp(run);
    // Made ahead of Run and alive until it is over, so that the scheduled key can come due during
    // the visit.
    ScheduledKeys keys(run.machine());
    if (GetParam().sysopKey != 0) keys.At(AtClock(12, 0, 50), GetParam().sysopKey, true);
    // Local play needs /L; with no arguments the door reads the drop file that the case's setup
    // wrote.
    EXPECT_EQ(run.Run(GetParam().caller ? std::vector<std::string>{} : std::vector<std::string>{"/L"}),
              GetParam().code);
    std::string reason = GetParam().reason;
    for (std::size_t at; (at = reason.find("{dir}")) != std::string::npos;) reason.replace(at, 5, run.dir().path());
    // A local case with an empty score ended before the game, so the journal has no name to give.
    // The callers' cases keep the name that the drop file helper puts in.
    const std::string who = GetParam().caller          ? "JOHN CALLER"
                            : GetParam().score.empty() ? "no caller read"
                                                       : "Local Usage";
    EXPECT_EQ(EndWithoutDuration(journal), "exit " + std::to_string(GetParam().code) + " (" + reason +
                                               "): " + Folder(run) + ", " + who + GetParam().score);
  };
  if (GetParam().caller) {
    CallerRun run;
    check(run);
  } else {
    DoorRun run;
    check(run);
  }
}

// The callers' runs: CallerRun plays the caller; these cases give it what it needs.
void Questions(DoorRun& run, int count) { run.WriteQuestions(SampleQuestions(count)); }
constexpr std::uint8_t kShiftF1 = 84;  // the PC's extended key codes
// Shift-F1 to Shift-F10 have consecutive codes, so F9 is 84 + 8.
constexpr std::uint8_t kShiftF9 = 92;
// The cast is not checked at run time. It holds for cases marked as a caller's, for which the test
// makes a CallerRun; in a local case it would be undefined behaviour.
CallerRun& AsCaller(DoorRun& run) { return static_cast<CallerRun&>(run); }

// Questions that time out count as answers, which is why silence gives 13 answers and none right;
// 20 questions are enough to reach that. In the reasons about files the DOS name comes first, then
// the path with the file's name as it is on the disk, so one case expects lower case there.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisitEnd,
    ::testing::Values(
        EndCase{"thirteen time-outs", false, [](DoorRun& r) { Questions(r, 20); }, 0, 0,
                "normal end: 13 questions in a row timed out", ", 13 answers, 0 right"},
        EndCase{"the sysop's Shift-F1", false, [](DoorRun& r) { Questions(r, 5); }, kShiftF1, 1,
                "the sysop pressed Shift-F1", ", 0 answers, 0 right"},
        EndCase{"the carrier lost", true,
                [](DoorRun& r) {
                  Questions(r, 5);
                  CallerRun& run = AsCaller(r);
                  run.WriteDropFile();
                  run.CallerAnswers("1");
                  // The carrier drops when the second prompt goes out. By then the first answer
                  // has been scored, so the end line counts one answer.
                  run.line.OnSend([&run](std::uint8_t) {
                    if (run.PromptsSent() == 2) run.line.SetConnected(false);
                  });
                },
                0, 0, "carrier lost", ", 1 answer, 1 right"},
        EndCase{"the sysop's Shift-F9", true,
                [](DoorRun& r) {
                  Questions(r, 5);
                  AsCaller(r).WriteDropFile();
                },
                kShiftF9, 0, "the sysop hung up on the caller with Shift-F9", ", 0 answers, 0 right"},
        EndCase{"the door hangs up on a silent caller", true,
                [](DoorRun& r) {
                  // The same silence as in the first case, but with a caller on the line: the code
                  // and the score agree, and the reason names the hang-up instead.
                  Questions(r, 20);
                  AsCaller(r).WriteDropFile();
                },
                0, 0, "the door hung up on a caller who stopped answering", ", 13 answers, 0 right"},
        EndCase{"no question file", false, [](DoorRun&) {}, 0, 1,
                "no question file: BWORVAND.DAT ({dir}/BWORVAND.DAT): DOS error 2 (file not found)", ""},
        EndCase{"a question file without a whole record", false,
                [](DoorRun& r) { r.dir().Write("bworvand.dat", std::string(100, 'x')); }, 0, 1,
                "the question file holds no whole question: BWORVAND.DAT ({dir}/bworvand.dat)", ""},
        EndCase{
            "a question file that cannot be read any more", false,
            [](DoorRun& r) {
              Questions(r, 3);
              // The file is emptied while the first question waits for its answer. That question
              // is already in memory and still counts as one answer; reading the next one fails,
              // and the I/O error 100 becomes the exit code.
              r.OnIdle([&r] {
                if (r.PromptsShown() == 1) truncate(r.dir().File("BWORVAND.DAT").c_str(), 0);
              });
              r.AnswerPrompts("1111Q");
            },
            0, 100,
            "no question of the file can be read: BWORVAND.DAT ({dir}/BWORVAND.DAT): I/O error 100 (disk read error)",
            ", 1 answer, 0 right"}),
    testing_support::NameByWhat());

TEST(WaysOut, TheCallerQuitsWithoutAnAnswer) {
  JournalCapture journal;
  CallerRun run;
  KeepJournal(run.machine());
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile({{2, "ADA LOVELACE"}});
  // Quitting at the first prompt is not an answer, so the score stays at 0.
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(EndWithoutDuration(journal),
            "exit 0 (normal end: the player quit): " + Folder(run) + ", ADA LOVELACE, 0 answers, 0 right");
}

TEST(WaysOut, NoDropFileShowsTheUsageTextAndSaysWhy) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine(), true);
  run.WriteQuestions(SampleQuestions(2));
  EXPECT_EQ(run.Run(), 1);
  std::vector<std::string> texts = journal.Texts();
  ASSERT_FALSE(texts.empty());
  // Replaced by its form without the time, so that the whole list can be compared at once. With
  // the screens on, that list also proves that nothing else was shown.
  texts.back() = EndWithoutDuration(journal);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "BWDOORS.DAT not found!", "Halting!!!", "Local Usage:", "BWORVAND /L /P C:\\BW\\DISPLAY\\DORBUL1",
                "exit 1 (no drop file, and no /L for local play: BWDOORS.DAT (" + run.dir().File("BWDOORS.DAT") +
                    "): DOS error 2 (file not found)): " + Folder(run) + ", no caller read"}));
}

struct PortCase {
  const char* what;
  std::string line6;
  // The expected texts in order. The last lacks the folder and the caller, which the test adds
  // because the folder differs from run to run.
  std::vector<std::string> texts;
};

class PortWithoutAnAddress : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortWithoutAnAddress, EndsTheVisitAndSaysWhatLineSixGave) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine(), true);
  run.WriteQuestions(SampleQuestions(2));
  run.dir().Write("BWDOORS.DAT", testing_support::DropFileText({{6, GetParam().line6}}));
  EXPECT_EQ(run.Run(), 1);
  std::vector<std::string> texts = journal.Texts();
  ASSERT_FALSE(texts.empty());
  texts.back() = EndWithoutDuration(journal);
  std::vector<std::string> expected = GetParam().texts;
  expected.back() += ": " + Folder(run) + ", no caller read";
  EXPECT_EQ(texts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortWithoutAnAddress,
    ::testing::Values(
        PortCase{"COM5",
                 "5",
                 {"COM5 has no port address; the caller cannot be served.",
                  "exit 1 (the drop file names COM5 (line 6), a port the PC has no address for)"}},
        PortCase{"a port named as text",
                 "COM1",
                 {"COM0 has no port address; the caller cannot be served.",
                  "exit 1 (the drop file names COM0 (line 6), a port the PC has no address for; line 6 is the port's "
                  "number, 1 to 4, and text reads as 0)"}}),
    testing_support::NameByWhat());

struct SignalCase {
  const char* what;
  int signal;
  int code;
  std::string reason;
};

class SignalJournaled : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalJournaled, NamesTheSignal) {
  JournalCapture journal;
  DoorRun run;
  KeepJournal(run.machine());
  run.WriteQuestions(SampleQuestions(3));
  // No real signal is sent: the halt is requested with the case's code and signal number while the
  // door idles at its first prompt. The request therefore falls in the game, after the caller is
  // known and before any answer.
  run.OnIdle([&] {
    if (run.PromptsShown() == 1) platform::Machine::RequestHalt(GetParam().code, GetParam().signal);
  });
  EXPECT_EQ(run.Run({"/L"}), GetParam().code);
  EXPECT_EQ(EndWithoutDuration(journal), "exit " + std::to_string(GetParam().code) + " (" + GetParam().reason +
                                             "): " + Folder(run) + ", Local Usage, 0 answers, 0 right");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalJournaled,
                         ::testing::Values(SignalCase{"SIGHUP", SIGHUP, 0, "SIGHUP: the line or terminal hung up"},
                                           SignalCase{"SIGTERM", SIGTERM, 1, "SIGTERM: asked to stop"},
                                           SignalCase{"SIGINT", SIGINT, 1, "SIGINT: interrupted"}),
                         testing_support::NameByWhat());

// A caller's secrets never reach the journal: the drop file's text lines
// that the door does not use are read and passed over, even with the screens.
TEST(WaysOut, NothingOfTheDropFileButTheStatusLineIsJournaled) {
  JournalCapture journal;
  CallerRun run;
  KeepJournal(run.machine(), true);
  run.WriteQuestions(SampleQuestions(5));
  // The same mark stands in three lines of the drop file, so a single search of the raw journal
  // covers them all, with the screens journaled too.
  run.WriteDropFile({{3, "PW:HUNTER2"}, {4, "PW:HUNTER2"}, {9, "PW:HUNTER2"}});
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(journal.Raw().find("HUNTER2"), std::string::npos);
  EXPECT_EQ(EndWithoutDuration(journal),
            "exit 0 (normal end: the player quit): " + Folder(run) + ", JOHN CALLER, 0 answers, 0 right");
}

// The server's nodes journal their own start and end: the door's reason
// goes to them with the score.
TEST(WaysOut, AMachineThatKeepsNoVisitJournalGivesTheReasonWithTheScore) {
  JournalCapture journal;
  DoorRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts("12Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  // KeepJournal was not called, so not even a start line is written. The reason can still be read
  // after the run, with the score but without the exit code, the folder and the caller.
  EXPECT_EQ(journal.Raw(), "");
  EXPECT_EQ(platform::ExitReason(),
            "normal end: the player quit, 2 answers, " + std::to_string(GameScore.rightCount) + " right");
}

// --- a caller's line that is a terminal ---

TEST(WaysOut, ADoorStartedOnATerminalForACallerSaysWhyTheCallerIsMissing) {
  JournalCapture journal;
  testing_support::PtyPair pty;
  DoorRun run;
  KeepJournal(run.machine());
  // The pty's slave end serves as both standard input and output, as for a door started at a
  // terminal. The result is kept in a variable and so lasts until the run is over.
  auto wiring = bworvand::WireDoorDefaults(run.machine(), pty.Slave(), pty.Slave());
  run.WriteQuestions(SampleQuestions(5));
  // Asks for COM2, so the notice and the option it suggests must follow the port of the drop file
  // and not simply name COM1.
  run.dir().Write("BWDOORS.DAT", testing_support::DropFileText({{6, "2"}}));
  EXPECT_EQ(run.Run(), 0);
  const std::vector<std::string> texts = journal.Texts();
  // Opening the port raises DTR: the notice comes ahead of the start line.
  ASSERT_EQ(texts.size(), 3u) << journal.Raw();
  EXPECT_EQ(texts[0].rfind("COM2 has no caller: bworvand's standard input is a terminal", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("orvandiq-pc --com2=stdio"), std::string::npos) << texts[0];
  // No line is attached to the port, so the start line ends after the baud rate without the
  // parentheses.
  EXPECT_EQ(texts[1], "start: " + Folder(run) + ", JOHN CALLER, security level 20, 45 minutes, COM2 at 2400 baud");
  EXPECT_EQ(EndWithoutDuration(journal), "exit 0 (carrier lost; COM2 had no caller: standard input is a terminal): " +
                                             Folder(run) + ", JOHN CALLER, 0 answers, 0 right");
}

// --- the program frame ---

void ThrowingProgram() { throw std::runtime_error("the program went wrong"); }

// Halt(2) runs the exit procedure, which halts again with 3. The later code replaces the first,
// and the reason noted for the first is dropped with it.
void HaltingWithReason() {
  platform::SetExitProc([] { platform::Halt(3); });
  platform::NoteExitReason("the first reason");
  platform::Halt(2);
}

TEST(ProgramEnd, ARunTimeErrorAndAHaltInAnExitProcedureAreJournaledAsTheyEnd) {
  JournalCapture journal;
  auto machine = platform::Machine::ForTest("/tmp");
  machine->journalVisit = true;
  // An exception that leaves the program is caught by the frame and ends it with 255, its text
  // becoming the reason.
  EXPECT_EQ(platform::RunProgram(*machine, ThrowingProgram, {}), 255);
  EXPECT_EQ(journal.Last(),
            "exit 255 (run-time error: the program went wrong): folder /tmp, no caller read, after 0m00s");
  // The exit procedure's halt gives the code, and it told no reason.
  EXPECT_EQ(platform::RunProgram(*machine, HaltingWithReason, {}), 3);
  // Without a reason the parentheses are left out altogether.
  EXPECT_EQ(journal.Last(), "exit 3: folder /tmp, no caller read, after 0m00s");
  machine->journalVisit = false;
  EXPECT_EQ(platform::RunProgram(*machine, [] { platform::Halt(4); }, {}), 4);
  // Still the two lines of the earlier runs: the third, with the flag off, added none.
  EXPECT_EQ(journal.Texts().size(), 2u) << "a machine not asked to keep the journal writes no exit line";
}

}  // namespace
