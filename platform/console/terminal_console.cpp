/*
 * Shows a console model on a Unix terminal and turns that terminal's input into PC keys, driven by
 * an event loop. Open saves the settings, enters raw mode, installs the handlers and joins the
 * loop; after that, readable descriptors bring keys or a new size, and OnTime settles unfinished
 * escape sequences, ends notices and draws. What the signal and exit handlers need lives in
 * globals, apart from the object, as they have no object to ask. Restore undoes Open, and open_
 * and g_saved.active each keep their part of that from running twice.
 */
#include "platform/console/terminal_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "net/charset/cp437.h"

namespace platform {

namespace {

constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kOutputStallMs = 1000;

// What the signal handlers and the exit handler need to give the terminal
// back; only plain data, so a handler can use it.
struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int inputFd = -1;
  int outputFd = -1;
  termios settings{};
};

SavedTerminal g_saved;
// A pipe from the window-change handler to the event loop: the handler writes one byte, and the
// size is read later, outside the signal.
int g_wakeRead = -1;
int g_wakeWrite = -1;
struct sigaction g_previousFatal[std::size(kFatalSignals)];
struct sigaction g_previousWinch;
bool g_exitHandlerSet = false;

// Async-signal-safe: write and tcsetattr only.
void RestoreSavedTerminal() {
  if (!g_saved.active) return;
  // Cleared before the output, so that a fatal signal in the middle of this, or the exit handler
  // later, does not restore a second time.
  g_saved.active = 0;
  if (write(g_saved.outputFd, kLeaveSequence, sizeof kLeaveSequence - 1) < 0) {
    // Nothing more can be done for a terminal that takes no output.
  }
  // TCSAFLUSH also throws away input not yet read, so keys meant for the console do not reach the
  // shell.
  tcsetattr(g_saved.inputFd, TCSAFLUSH, &g_saved.settings);
}

void OnFatalSignal(int signal) {
  RestoreSavedTerminal();
  // Put back whatever handled the signal before and let it take its course.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &g_previousFatal[i], nullptr);
  }
  // The signal is blocked while its own handler runs, so this one is delivered when the handler
  // returns, to the action just put back.
  raise(signal);
}

void OnWindowChange(int) {
  // The handler may interrupt code that is about to look at errno, so its own write must not
  // change it.
  const int saved = errno;
  const char wake = 0;
  if (write(g_wakeWrite, &wake, 1) < 0) {
    // The pipe is full: a wake-up is pending already.
  }
  errno = saved;
}

void InstallHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnFatalSignal;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &g_previousFatal[i]);
  action.sa_handler = OnWindowChange;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &g_previousWinch);
  // An exit handler cannot be taken back, so it is registered once per process; with no terminal
  // active it does nothing.
  if (!g_exitHandlerSet) {
    std::atexit(RestoreSavedTerminal);
    g_exitHandlerSet = true;
  }
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &g_previousFatal[i], nullptr);
  sigaction(SIGWINCH, &g_previousWinch, nullptr);
}

termios RawSettings(const termios& cooked) {
  termios raw = cooked;
  // With ICRNL off Enter arrives as 13, the PC's own code, and with IXON off Ctrl-S and Ctrl-Q are
  // keys rather than flow control.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::string SizeText(int columns, int rows) { return std::to_string(columns) + "x" + std::to_string(rows); }

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(EventLoop& loop, ConsoleModel& model, int inputFd, int outputFd,
                                                       std::string_view term, std::string& problem) {
  // The globals hold one terminal's settings; a second Open would save the raw settings over the
  // original ones.
  if (g_saved.active) {
    problem = "the terminal is already in use by another console";
    return nullptr;
  }
  if (!isatty(inputFd) || !isatty(outputFd)) {
    problem = "standard input and output are not a terminal";
    return nullptr;
  }
  if (term.empty() || term == "dumb") {
    problem = "the terminal (TERM=" + std::string(term) + ") cannot place the cursor";
    return nullptr;
  }
  termios cooked{};
  if (tcgetattr(inputFd, &cooked) != 0) {
    problem = std::string("the terminal's settings cannot be read: ") + std::strerror(errno);
    return nullptr;
  }
  int wake[2];
  // Non-blocking ends keep the handler from waiting on a full pipe and let OnReady read until it
  // is empty. Made before raw mode, the pipe can fail with the terminal still untouched.
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    problem = std::string("no pipe for resize signals: ") + std::strerror(errno);
    return nullptr;
  }
  const termios raw = RawSettings(cooked);
  if (tcsetattr(inputFd, TCSADRAIN, &raw) != 0) {
    problem = std::string("the terminal cannot be put in raw mode: ") + std::strerror(errno);
    close(wake[0]);
    close(wake[1]);
    return nullptr;
  }
  g_saved.inputFd = inputFd;
  g_saved.outputFd = outputFd;
  g_saved.settings = cooked;
  // Set after the fields it vouches for, since RestoreSavedTerminal uses them as soon as it is
  // non-zero.
  g_saved.active = 1;
  g_wakeRead = wake[0];
  g_wakeWrite = wake[1];
  InstallHandlers();

  std::unique_ptr<TerminalConsole> console(new TerminalConsole(loop, model, inputFd, outputFd, term));
  const MicroTime now = loop.clock().Now();
  console->Write(kEnterSequence);
  console->TakeSize(now);
  console->Render(now);
  model.SetColorDisplay(StyleForTerminal(term).color);
  loop.AddSource(console.get());
  return console;
}

TerminalConsole::TerminalConsole(EventLoop& loop, ConsoleModel& model, int inputFd, int outputFd, std::string_view term)
    : loop_(loop),
      model_(model),
      inputFd_(inputFd),
      outputFd_(outputFd),
      screen_(StyleForTerminal(term)),
      decoder_(ShiftF1IsF11(term)) {}

TerminalConsole::~TerminalConsole() {
  Restore(false);
  loop_.RemoveSource(this);
}

void TerminalConsole::Restore(bool leaveScreenBehind) {
  if (!open_) return;
  open_ = false;
  RestoreSavedTerminal();
  // A DOS screen stays as the program left it, the alternate screen does
  // not: at the program's end what it showed last is written once more on
  // the normal screen, so its closing messages do not vanish with it.
  if (leaveScreenBehind && display_) Write(ScreenText(model_));
  // The handlers go before the pipe is closed; otherwise a resize in between would write to a
  // closed descriptor.
  RemoveHandlers();
  close(g_wakeRead);
  close(g_wakeWrite);
  g_wakeRead = g_wakeWrite = -1;
  if (!everClipped_.empty() && display_) {
    Write("The terminal was " + everClipped_ + ", under 80x25: the screen was cut.\n");
  }
}

void TerminalConsole::AddWatches(PollSet& set) {
  if (!open_) return;
  // A terminal that has hung up would report itself ready at every poll, so it is left out once
  // keyboard_ is false.
  if (keyboard_) set.Watch(inputFd_, POLLIN, this);
  set.Watch(g_wakeRead, POLLIN, this);
}

void TerminalConsole::OnReady(int fd, short revents) {
  if (!open_) return;
  if (fd == g_wakeRead) {
    char drain[64];
    // Emptying the pipe first turns several resizes into one TakeSize, and a resize that comes
    // after it leaves a new byte to wake the loop.
    while (read(g_wakeRead, drain, sizeof drain) > 0) {
    }
    TakeSize(loop_.clock().Now());
  } else if (fd == inputFd_) {
    // POLLIN is tested first, so input still waiting on a terminal that has hung up is read before
    // the keyboard is given up.
    if (revents & POLLIN) {
      ReadKeys();
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      keyboard_ = false;
    }
  }
}

MicroTime TerminalConsole::NextDeadline() {
  if (!open_) return kNever;
  return std::min(decoder_.Deadline(), noticeUntil_);
}

void TerminalConsole::OnTime(MicroTime now) {
  if (!open_) return;
  decoder_.Expire(now, keys_);
  PushKeys();
  if (now >= noticeUntil_) {
    screen_.ClearNotice();
    noticeUntil_ = kNever;
  }
  // After a render at 100'000 a call at 115'000 draws nothing and one at 120'000 may. Flush does
  // not wait for the interval.
  if (now - lastRender_ >= kRenderInterval) Render(now);
}

void TerminalConsole::Flush() {
  if (open_) Render(loop_.clock().Now());
}

void TerminalConsole::Finish() { Restore(true); }

std::string TerminalConsole::ScreenText(const ConsoleModel& console) {
  std::string text;
  std::size_t lastLine = 0;
  for (int row = 0; row < ConsoleModel::kRows; ++row) {
    std::string line = console.RowText(row);
    // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += net::Cp437GlyphsAsUtf8(line);
    text += '\n';
    if (!line.empty()) lastLine = text.size();
  }
  // Cuts after the last row with text: with text on rows 0 and 2 alone, three lines remain, the
  // middle one empty.
  text.resize(lastLine);
  return text;
}

void TerminalConsole::Render(MicroTime now) {
  if (!display_ || !screen_.Dirty(model_)) return;
  out_.clear();
  screen_.Render(model_, out_);
  Write(out_);
  lastRender_ = now;
}

void TerminalConsole::ReadKeys() {
  char buffer[256];
  const ssize_t n = read(inputFd_, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), loop_.clock().Now(), keys_);
    PushKeys();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal has gone: no more keys, and no more polling it.
    keyboard_ = false;
  }
}

void TerminalConsole::PushKeys() {
  ConsoleModel& model = model_;
  for (const PcKey& key : keys_) {
    const std::size_t bytes = key.extended ? 2 : 1;
    // A key goes in whole or not at all. With 31 bytes waiting an extended key is dropped, but an
    // ordinary key after it still fits, so the loop goes on.
    if (model.KeyBytesWaiting() + bytes > kKeyboardBytes) continue;
    if (key.extended) {
      model.PushExtendedKey(key.code);
    } else {
      model.PushKey(key.code);
    }
  }
  keys_.clear();
}

void TerminalConsole::TakeSize(MicroTime now) {
  winsize size{};
  int rows = ConsoleModel::kRows;
  int columns = ConsoleModel::kColumns;
  // A size that cannot be read, or is reported as zero, counts as 80x25.
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  const bool wasClipped = screen_.Clipped();
  const int oldRows = screen_.Rows();
  const int oldColumns = screen_.Columns();
  screen_.SetSize(rows, columns);
  if (!screen_.Clipped()) {
    screen_.ClearNotice();
    // A signal without a change of size does not start the notice again; the empty everClipped_
    // lets the first small size through even when nothing else differs.
    noticeUntil_ = kNever;
  } else if (!wasClipped || rows != oldRows || columns != oldColumns || everClipped_.empty()) {
    everClipped_ = SizeText(columns, rows);
    screen_.SetNotice("Terminal " + everClipped_ + " is smaller than 80x25: the screen is cut.");
    noticeUntil_ = now + kNoticeTime;
  }
}

void TerminalConsole::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (display_ && done < bytes.size()) {
    const ssize_t n = write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{outputFd_, POLLOUT, 0};
      if (poll(&writable, 1, kOutputStallMs) <= 0) {
        // A terminal that takes nothing for a second loses this update;
        // the next render draws everything again.
        screen_.Invalidate();
        return;
      }
    } else {
      // Any other failure marks the display as gone: later renders and writes are skipped, while
      // keys are still read.
      display_ = false;
    }
  }
}

}  // namespace platform
