/*
 * Runs the terminal console on a pseudo-terminal, with the test at the far end typing key
 * sequences and reading what is drawn. The program side uses the crt calls, which work on the
 * current machine: RunProgram or a ScopedMachine sets it. Bytes move only when the machine reads a
 * key or waits, so tests call ReadKey or Delay before they look. The terminal settings are saved
 * before the console opens and compared after it ends. Cases that replace the standard streams or
 * kill the process run in a forked child.
 */
#include "platform/console/terminal_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/console_attach.h"
#include "platform/pc/crt.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/case_names.h"
#include "tests/support/pty_pair.h"

namespace {

using platform::Machine;
using platform::TerminalConsole;
using testing_support::PtyPair;
using testing_support::SameSettings;

namespace crt = platform::crt;

// Enter switches to the alternate screen and turns line wrap off. Leave resets the colours, shows
// the cursor, turns wrap on and goes back to the normal screen; it is compared with the end of the
// output, so anything written after it fails the test.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

bool EndsWith(const std::string& s, std::string_view tail) {
  // The length check comes first because the unsigned subtraction would wrap for a string shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A test machine with the terminal console on a pty.
struct ConsoleOnPty {
  // The order of the members matters: `before` is read while the pty is still untouched, and
  // destruction runs backwards, so the console goes before the machine and the pty it uses. ASSERT
  // cannot be used in a constructor, so a failed Open leaves `console` null and each test checks
  // it.
  explicit ConsoleOnPty(int rows = 25, int columns = 80, const char* term = "xterm")
      : pty(rows, columns), before(pty.Settings()), machine(Machine::ForTest("/tmp")) {
    std::string problem;
    console = TerminalConsole::Open(*machine, machine->console(), pty.Slave(), pty.Slave(), term, problem);
    if (!console) ADD_FAILURE() << problem;
  }
  PtyPair pty;
  termios before;
  std::unique_ptr<Machine> machine;
  std::unique_ptr<TerminalConsole> console;
};

// The program entries capture nothing, so they reach the test's data through these globals. A test
// must set or clear them before it runs.
std::vector<int> g_keys;
PtyPair* g_pty = nullptr;
std::string g_seenBeforeWait;

void ReadFiveKeys() {
  for (int i = 0; i < 5; ++i) g_keys.push_back(crt::ReadKey());
}

TEST(TerminalConsole, RawModeAndAlternateScreenWhileOpenGivenBackWhenTheProgramEnds) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  const termios raw = t.pty.Settings();
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  const std::string opening = t.pty.Drain();
  EXPECT_EQ(opening.substr(0, kEnter.size()), kEnter);
  EXPECT_NE(opening.find("\x1b[2J"), std::string::npos);

  // The end of the program gives the terminal back while the console object still exists;
  // destroying it afterwards must write nothing more.
  EXPECT_EQ(platform::RunProgram(*t.machine, [] {}, {}), 0);
  EXPECT_TRUE(SameSettings(t.pty.Settings(), t.before));
  EXPECT_TRUE(EndsWith(t.pty.Drain(), kLeave));
  t.console.reset();
  EXPECT_EQ(t.pty.Drain(), "");  // given back once only
}

// An exception that leaves the program ends it with 255. In the last case the exit procedure calls
// Halt(7) while Halt(1) is under way, and the later code wins.
TEST(TerminalConsole, GivenBackAfterHaltAndAfterAFatalError) {
  const std::pair<platform::ProgramEntry, int> cases[] = {
      {[] { platform::Halt(3); }, 3},
      {[] { throw std::runtime_error("run-time error"); }, 255},
      {[] {
         platform::SetExitProc([] { platform::Halt(7); });
         platform::Halt(1);
       },
       7},
  };
  for (const auto& [entry, code] : cases) {
    ConsoleOnPty t;
    ASSERT_TRUE(t.console);
    EXPECT_EQ(platform::RunProgram(*t.machine, entry, {}), code);
    EXPECT_TRUE(SameSettings(t.pty.Settings(), t.before)) << code;
    EXPECT_TRUE(EndsWith(t.pty.Drain(), kLeave)) << code;
  }
}

// No program runs here, so the destructor alone has to restore the settings and the screen.
TEST(TerminalConsole, DestroyingTheConsoleGivesTheTerminalBack) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.console.reset();
  EXPECT_TRUE(SameSettings(t.pty.Settings(), t.before));
  EXPECT_TRUE(EndsWith(t.pty.Drain(), kLeave));
}

// Five reads for four keys: Shift-F1 is an extended key and takes two, 0 and then 84. The
// Backspace byte 7Fh arrives as 8.
TEST(TerminalConsole, TypedKeysReachTheKeyboardBuffer) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.Type("\x1b[1;2Pa\r\x7f");
  g_keys.clear();
  platform::RunProgram(*t.machine, ReadFiveKeys, {});
  EXPECT_EQ(g_keys, (std::vector<int>{0, 84, 'a', 13, 8}));
}

// The terminal type decides what a sequence means: here ESC [ 23 ~ is Shift-F1, which xterm sends
// as ESC [ 1 ; 2 P. Three extended keys take six reads.
TEST(TerminalConsole, ShiftF1ReachesTheDoorFromTheLinuxConsole) {
  ConsoleOnPty t(25, 80, "linux");
  ASSERT_TRUE(t.console);
  t.pty.Type("\x1b[23~\x1b[33~\x1b[[A");
  platform::ScopedMachine current(*t.machine);
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(crt::ReadKey());
  EXPECT_EQ(keys, (std::vector<int>{0, 84, 0, 92, 0, 59}));  // Shift-F1, Shift-F9, F1
}

TEST(TerminalConsole, LoneEscapeCountsAfterTheWaitOnTheMachineClock) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.Type("\x1b");
  const platform::MicroTime start = t.machine->clock().Now();
  platform::ScopedMachine current(*t.machine);
  EXPECT_EQ(crt::ReadKey(), 27);
  // ESC may be the start of a longer sequence, so it is held back until the wait is over. The
  // equality demands that it is given exactly then, neither sooner nor later.
  EXPECT_EQ(t.machine->clock().Now() - start, platform::KeyDecoder::kEscapeWait);
}

TEST(TerminalConsole, SequenceSplitBetweenTwoReadsIsOneKey) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  g_pty = &t.pty;
  t.pty.Type("\x1b[");
  int hooks = 0;
  // The idle hook runs while ReadKey is waiting. Its first call types the missing A, which
  // completes the cursor-up key, 0 and 72; the counter keeps later calls from typing more.
  t.machine->SetIdleHook([&hooks] {
    if (hooks++ == 0) g_pty->Type("A");
  });
  platform::ScopedMachine current(*t.machine);
  EXPECT_EQ(crt::ReadKey(), 0);
  EXPECT_EQ(crt::ReadKey(), 72);
  EXPECT_FALSE(crt::KeyPressed());
}

// Write only changes the screen in memory, and the Delay makes the machine wait and so draw.
// GotoXY takes the column first, while the sequence has the row first: (5, 3) becomes 3;5. "Hello"
// fills columns 5 to 9, the blank is column 10, and so the box characters start with a jump to
// column 11, sent as UTF-8.
TEST(TerminalConsole, ScreenIsDrawnBeforeTheMachineWaitsNotPerCharacter) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.Drain();
  g_pty = &t.pty;
  platform::RunProgram(*t.machine,
                       [] {
                         crt::GotoXY(5, 3);
                         crt::Write("Hello \xC9\xCD\xBB");
                         g_seenBeforeWait = g_pty->Drain(20);
                         crt::Delay(1);
                       },
                       {});
  EXPECT_EQ(g_seenBeforeWait, "");
  const std::string drawn = t.pty.Drain();
  // The blank between the words is on the terminal already and is skipped.
  EXPECT_NE(drawn.find("\x1b[3;5HHello\x1b[3;11H\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"), std::string::npos) << drawn;
}

TEST(TerminalConsole, AFullKeyboardBufferDropsFurtherKeys) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.Type(std::string(40, 'k'));
  platform::ScopedMachine current(*t.machine);
  // The console reads the terminal while the machine waits, so the Delay brings the 40 keys in.
  crt::Delay(1);
  EXPECT_EQ(t.machine->console().KeyBytesWaiting(), TerminalConsole::kKeyboardBytes);
}

// A terminal whose other end is closed always counts as ready, so polling it further would turn
// each wait into a busy loop.
TEST(TerminalConsole, AGoneTerminalIsNoLongerPolledAndNothingBreaks) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.CloseMaster();
  platform::ScopedMachine current(*t.machine);
  crt::Write("still running");
  crt::Delay(100);
  platform::PollSet watches;
  t.console->AddWatches(watches);
  ASSERT_EQ(watches.Fds().size(), 1u);  // the resize wake-up only
  EXPECT_NE(watches.Fds()[0].fd, t.pty.Slave());
}

TEST(TerminalConsole, ResizeRedrawsAndASmallTerminalIsToldSo) {
  ConsoleOnPty t;
  ASSERT_TRUE(t.console);
  t.pty.Drain();
  platform::ScopedMachine current(*t.machine);
  // The new size has 20 rows, so the notice stands on row 20 and no cursor move may name row 21 or
  // beyond.
  t.pty.Resize(20, 60);
  raise(SIGWINCH);  // the pty is not this process's controlling terminal
  crt::Delay(1);
  const std::string redrawn = t.pty.Drain();
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redrawn.find("\x1b[20H\x1b[0;7mTerminal 60x20 is smaller than 80x25: the screen is cut."),
            std::string::npos);
  EXPECT_EQ(redrawn.find("\x1b[21"), std::string::npos);  // nothing below the terminal

  // Delay takes milliseconds and kNoticeTime is in microseconds, hence the division. The row is
  // then cleared.
  crt::Delay(TerminalConsole::kNoticeTime / 1000);
  EXPECT_NE(t.pty.Drain().find("\x1b[20H\x1b[0m\x1b[K"), std::string::npos);  // notice gone

  // The closing message comes after the leave sequence, so it lands on the normal screen and stays
  // readable when the alternate one is gone.
  t.console->Finish();
  const std::string closing = t.pty.Drain();
  EXPECT_NE(closing.find(std::string(kLeave) + "The terminal was 60x20, under 80x25: the screen was cut.\r\n"),
            std::string::npos);
}

// One row too few from the start: the notice must come with the first drawing, without any resize.
TEST(TerminalConsole, StartingOnASmallTerminalShowsTheNotice) {
  ConsoleOnPty t(24, 80);
  ASSERT_TRUE(t.console);
  EXPECT_TRUE(t.console->Clipped());
  EXPECT_NE(t.pty.Drain().find("\x1b[24H\x1b[0;7mTerminal 80x24 is smaller"), std::string::npos);
}

TEST(TerminalConsole, ColourDisplayFollowsTheTerminalType) {
  {
    // The inner block ends this console before the next one opens, as a second console is refused
    // while one is in use.
    ConsoleOnPty t(25, 80, "vt220");
    EXPECT_FALSE(t.machine->console().ColorDisplay());
  }
  ConsoleOnPty t(25, 80, "xterm-256color");
  EXPECT_TRUE(t.machine->console().ColorDisplay());
}

// A refused Open must leave nothing behind: the settings stay as they were, and after three
// refusals a proper terminal still opens.
TEST(TerminalConsole, RefusesWhatItCannotDriveWithAReason) {
  auto machine = Machine::ForTest("/tmp");
  std::string problem;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(TerminalConsole::Open(*machine, machine->console(), pipeFds[0], pipeFds[1], "xterm", problem));
  EXPECT_EQ(problem, "standard input and output are not a terminal");
  close(pipeFds[0]);
  close(pipeFds[1]);

  PtyPair pty;
  const termios before = pty.Settings();
  EXPECT_FALSE(TerminalConsole::Open(*machine, machine->console(), pty.Slave(), pty.Slave(), "dumb", problem));
  EXPECT_EQ(problem, "the terminal (TERM=dumb) cannot place the cursor");
  EXPECT_FALSE(TerminalConsole::Open(*machine, machine->console(), pty.Slave(), pty.Slave(), "", problem));
  EXPECT_TRUE(SameSettings(pty.Settings(), before));

  auto first = TerminalConsole::Open(*machine, machine->console(), pty.Slave(), pty.Slave(), "xterm", problem);
  ASSERT_TRUE(first);
  PtyPair other;
  EXPECT_FALSE(TerminalConsole::Open(*machine, machine->console(), other.Slave(), other.Slave(), "xterm", problem));
  EXPECT_EQ(problem, "the terminal is already in use by another console");
}

// A null result is not an error by itself; the empty `problem` tells that headless was what was
// wanted.
TEST(ConsoleAttach, HeadlessPlugsInNothingAndNoTerminalMeansHeadless) {
  auto machine = Machine::ForTest("/tmp");
  std::string problem;
  EXPECT_EQ(platform::AttachConsole(*machine, platform::ConsoleKind::kHeadless, problem), nullptr);
  EXPECT_EQ(problem, "");

  // In a child whose standard input and output are no terminal.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    auto childMachine = Machine::ForTest("/tmp");
    const bool headless =
        !platform::StandardStreamsAreTerminal() && platform::AttachTerminalIfInteractive(*childMachine) == nullptr;
    // _exit ends the child at once, so that it does not go on to run the rest of the tests.
    _exit(headless ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// --- the console demo as a child process on a pty ---

struct DemoExit {
  // One way to end the demo. Empty `keys` selects the signal, and `bySignal` tells whether
  // `expected` is compared with the ending signal or the exit code.
  const char* what;
  std::string keys;  // typed, or empty to send `signal`
  int signal;
  bool bySignal;  // the child ends by a signal rather than an exit code
  int expected;   // exit code, or the signal that ends it
};

// gtest uses this to show the parameter in its messages, so a failure gives the case's name.
void PrintTo(const DemoExit& e, std::ostream* os) { *os << e.what; }

class DemoEnds : public ::testing::TestWithParam<DemoExit> {};

TEST_P(DemoEnds, AndTheTerminalIsAsBefore) {
  const DemoExit& c = GetParam();
  PtyPair pty;
  const termios before = pty.Settings();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A process can take a controlling terminal only as the leader of a session that has none, so
    // setsid must come before TIOCSCTTY.
    setsid();
    ioctl(pty.Slave(), TIOCSCTTY, 0);
    dup2(pty.Slave(), 0);
    dup2(pty.Slave(), 1);
    dup2(pty.Slave(), 2);
    // Keeps the abort case from leaving a core file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("TERM", "xterm", 1);
    execl(ORVANDIQ_CONSOLE_DEMO, ORVANDIQ_CONSOLE_DEMO, "--test-exits", static_cast<char*>(nullptr));
    // Reached only if the demo could not be started; no case expects 127, so it cannot pass for a
    // proper ending.
    _exit(127);
  }
  std::string seen;
  // The demo must have its screen up before the key or signal is sent, or the case would test its
  // start instead of its end.
  const bool started = pty.WaitFor(seen, "Ctrl-E ends");
  if (started) {
    if (c.keys.empty()) {
      kill(pid, c.signal);
    } else {
      pty.Type(c.keys, false);
    }
  } else {
    kill(pid, SIGKILL);
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    seen += pty.Drain(50);  // keep the child's output flowing
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      // After the kill the child is still collected, so no dead process is left behind.
      waitpid(pid, &status, 0);
      FAIL() << c.what << ": the demo did not end";
    }
  }
  seen += pty.Drain();
  ASSERT_TRUE(started) << seen;
  if (c.bySignal) {
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
    EXPECT_EQ(WTERMSIG(status), c.expected) << c.what;
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.what;
  }
  EXPECT_TRUE(SameSettings(pty.Settings(), before)) << c.what;
  // The search text stops before the last letter, so it finds both entering (h) and leaving (l).
  // The eighth character of the last match tells which came last.
  const std::size_t lastToggle = seen.rfind("\x1b[?1049");
  ASSERT_NE(lastToggle, std::string::npos);
  EXPECT_EQ(seen.substr(lastToggle, 8), "\x1b[?1049l") << c.what << ": the alternate screen is left";
}

// SIGTERM, SIGINT and SIGHUP must end in an ordinary exit code, 1, 1 and 0, so the demo has to
// catch them. Only the abort case dies by its signal, and the terminal must be restored even then.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, DemoEnds,
    ::testing::Values(DemoExit{"Shift-F1", "\x1b[1;2P", 0, false, 1}, DemoExit{"Ctrl-E", "\x05", 0, false, 0},
                      DemoExit{"SIGTERM", "", SIGTERM, false, 1}, DemoExit{"SIGINT", "", SIGINT, false, 1},
                      DemoExit{"SIGHUP", "", SIGHUP, false, 0}, DemoExit{"abort", "\x01", 0, true, SIGABRT},
                      DemoExit{"exit", "\x18", 0, false, 2}),
    testing_support::NameByWhat());

}  // namespace
