/*
 * Runs the two sysop commands as clients of the server's socket. The status command sends one
 * request and prints text messages until the end message. The spy command asks for a node, waits
 * to be accepted, then loops in poll: screen images from the server go into a console model that
 * is rendered to the terminal, and typed bytes are decoded into keys and sent back. The resize
 * handler only sets a flag, which that loop reads at the top of each pass.
 */
#include "apps/orvandiq-server/sysop_tools.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/messages.h"
#include "platform/console/console_model.h"
#include "platform/console/terminal_keys.h"
#include "platform/console/terminal_screen.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/whole_io.h"

namespace server {

namespace {

constexpr int kAnswerWaitMs = 10'000;
constexpr platform::MicroTime kNoticeTime = 5 * platform::kMicrosPerSecond;  // the bar, over the status line
// Autowrap goes off along with the switch to the alternate screen, so a character written in the
// last column does not carry the cursor to the next line.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

volatile sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

// Waits for the next message from the server, for a bounded time.
Received NextMessage(int fd, int timeoutMs) {
  pollfd watch{fd, POLLIN, 0};
  // A timeout and a poll cut short by a signal both give a default Received. The limit holds for
  // one message, so an answer of several messages may take longer in total.
  if (poll(&watch, 1, timeoutMs) <= 0) return {};
  return ReceiveMessage(fd, sizeof(ScreenImage) + 16);
}

platform::UniqueFd Connect(const ServerOptions& options) {
  std::string error;
  platform::UniqueFd fd(ConnectSysop(SysopSocketPath(options.folder), error));
  if (!fd) std::cerr << "orvandiq-server: " << error << "\n";
  return fd;
}

platform::MicroTime Now() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TakeSize(platform::TerminalScreen& screen) {
  winsize size{};
  // When the size cannot be read or is reported as zero, the screen keeps the size it had.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    screen.SetSize(size.ws_row, size.ws_col);
  }
}

// The sysop's terminal while the spy runs: raw, on the terminal's other
// screen, told of its resizes.  As it was again on every way out.
class SpyTerminal {
 public:
  SpyTerminal() {
    saved_ = tcgetattr(STDIN_FILENO, &cooked_) == 0;
    termios raw = cooked_;
    cfmakeraw(&raw);
    if (saved_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    // By default SIGWINCH is ignored and would not wake the loop; with a handler installed, it
    // interrupts poll, so a resize is acted on at once.
    sigaction(SIGWINCH, &resize, nullptr);
    platform::WriteAll(STDOUT_FILENO, kEnterScreen);
  }
  ~SpyTerminal() {
    platform::WriteAll(STDOUT_FILENO, kLeaveScreen);
    // TCSAFLUSH drops input not yet read, so keys typed at the very end do not reach the shell.
    if (saved_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &cooked_);
  }
  SpyTerminal(const SpyTerminal&) = delete;
  SpyTerminal& operator=(const SpyTerminal&) = delete;

 private:
  termios cooked_{};
  bool saved_ = false;
};

// The payload must hold at least sizeof(ScreenImage) bytes, as the copy does not check; Spy
// compares the size before it calls this.
void ShowImage(platform::ConsoleModel& model, const std::string& payload) {
  ScreenImage image;
  std::memcpy(&image, payload.data(), sizeof image);
  for (int row = 0; row < platform::ConsoleModel::kRows; ++row) {
    for (int column = 0; column < platform::ConsoleModel::kColumns; ++column) {
      model.ShowCell(row, column, platform::Cell{image.cells[row][column][0], image.cells[row][column][1]});
    }
  }
  model.PlaceCursor(image.cursorRow, image.cursorColumn);
}

// Shows node `node` (its caller `name`) on the sysop's terminal and sends
// the sysop's keys to it until the sysop leaves or the node ends; what to
// say then.
std::string Spy(int fd, int node, const std::string& name) {
  const char* termName = std::getenv("TERM");
  const std::string term = termName ? termName : "";
  platform::ConsoleModel model;
  platform::TerminalScreen screen(platform::StyleForTerminal(term));
  platform::KeyDecoder decoder(platform::ShiftF1IsF11(term));
  TakeSize(screen);
  screen.SetNotice("Node " + std::to_string(node) + ": " + name + " -- Ctrl-] leaves");
  // A terminal with a row below the node's screen keeps the bar there; in
  // one of 25 rows it lies over the status line, so it goes after a while.
  platform::MicroTime noticeUntil = Now() + kNoticeTime;

  // Its destructor runs as Spy returns, so the farewell that RunSpy prints lands on the normal
  // screen.
  const SpyTerminal terminal;
  std::string farewell;
  std::vector<platform::PcKey> keys;
  // Each key travels as two bytes, the extended flag and then the code: an extended key with code
  // 72 is sent as 1, 72.
  const auto sendKeys = [&] {
    if (keys.empty()) return;
    std::string payload;
    for (const platform::PcKey& key : keys) {
      payload.push_back(key.extended ? 1 : 0);
      payload.push_back(static_cast<char>(key.code));
    }
    keys.clear();
    SendMessage(fd, message::kKeys, payload);
  };
  for (bool going = true; going;) {
    if (g_resized) {
      // The flag is cleared before the size is read, so a resize that arrives in between is kept
      // for the next pass.
      g_resized = 0;
      TakeSize(screen);
    }
    if (screen.Dirty(model)) {
      std::string out;
      screen.Render(model, out);
      platform::WriteAll(STDOUT_FILENO, out);
    }
    if (noticeUntil != platform::kNever && Now() >= noticeUntil) {
      if (screen.Rows() <= platform::ConsoleModel::kRows) screen.ClearNotice();
      noticeUntil = platform::kNever;
      // Starts the pass again so that the screen without the bar is drawn before the loop waits.
      continue;
    }
    int timeout = -1;
    const platform::MicroTime deadline = std::min(decoder.Deadline(), noticeUntil);
    // Microseconds become whole milliseconds plus one, so poll does not wake just short of the
    // deadline and spin: 2500 left gives 3 ms, and a deadline already past gives 1 ms.
    if (deadline != platform::kNever)
      timeout = static_cast<int>(std::max<platform::MicroTime>(0, deadline - Now()) / 1000 + 1);
    pollfd watches[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int ready = poll(watches, 2, timeout);
    if (ready < 0) continue;  // a resize
    if (ready == 0) {
      // The wait may have ended for the bar instead of the decoder, so Expire is given the time,
      // and sendKeys sends nothing when no key came out.
      decoder.Expire(Now(), keys);
      sendKeys();
      continue;
    }
    if (watches[0].revents) {
      // Takes messages until none is left before drawing again, so of several waiting images only
      // the last is painted.
      for (;;) {
        Received got = ReceiveMessage(fd, sizeof(ScreenImage) + 16);
        if (got.result == Received::Result::kNone) break;
        if (got.result == Received::Result::kClosed) {
          farewell = "The server has closed the connection.";
          going = false;
          break;
        }
        if (got.type == message::kScreen && got.payload.size() == sizeof(ScreenImage)) ShowImage(model, got.payload);
        if (got.type == message::kGone) {
          farewell = got.payload;
          going = false;
          break;
        }
      }
    }
    if (going && watches[1].revents) {
      char bytes[256];
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      // End of input or a read error leaves the spy with an empty farewell, and RunSpy then prints
      // nothing.
      if (n <= 0) break;
      std::string_view typed(bytes, static_cast<std::size_t>(n));
      const std::size_t detach = typed.find(static_cast<char>(kDetachKey));
      // Keys typed before Ctrl-] still reach the node and those behind it are dropped; without a
      // Ctrl-], find gives npos and substr takes everything.
      decoder.Feed(typed.substr(0, detach), Now(), keys);
      sendKeys();
      if (detach != std::string_view::npos) going = false;
    }
  }
  return farewell;
}

}  // namespace

std::string SysopSocketPath(const std::string& folder) { return folder + "/orvandiq-server.sock"; }

int RunStatus(const ServerOptions& options) {
  const platform::UniqueFd fd = Connect(options);
  if (!fd || !SendMessage(fd.Get(), kStatusCommand)) return 1;
  for (;;) {
    Received got = NextMessage(fd.Get(), kAnswerWaitMs);
    if (got.result != Received::Result::kMessage) {
      std::cerr << "orvandiq-server: the server did not answer\n";
      return 1;
    }
    if (got.type == message::kTextEnd) return 0;
    if (got.type == message::kText) std::cout << got.payload;
  }
}

int RunSpy(const ServerOptions& options) {
  // Both ends must be a terminal: raw mode is set on standard input, while the size and the
  // drawing belong to standard output.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "orvandiq-server: spy needs a terminal\n";
    return 2;
  }
  const platform::UniqueFd channel = Connect(options);
  if (!channel) return 1;
  const int fd = channel.Get();
  SendMessage(fd, kSpyCommand, std::to_string(options.spyNode));
  Received first = NextMessage(fd, kAnswerWaitMs);
  if (first.result != Received::Result::kMessage || first.type != kSpyAccepted) {
    // A refusal comes as text messages, printed until another type arrives or the wait runs out.
    while (first.result == Received::Result::kMessage && first.type == message::kText) {
      std::cerr << "orvandiq-server: " << first.payload;
      first = NextMessage(fd, kAnswerWaitMs);
    }
    return 1;
  }
  const std::string farewell = Spy(fd, options.spyNode, first.payload);
  if (!farewell.empty()) std::cout << farewell << "\n";
  return 0;
}

}  // namespace server
