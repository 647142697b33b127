// The sysop's terminal as the PC's screen and keyboard.
//
// While it is open the terminal is in raw mode (no echo, no line editing, no
// signals from keys, so Ctrl-C is key 3) and shows the alternate screen with
// autowrap off.  The console model is drawn on it before the machine blocks
// (Flush) and, during long stretches of work, at most every kRenderInterval;
// never per character.  Keys read from the terminal are decoded into the
// keyboard buffer.  A full buffer (kKeyboardBytes) drops further keys, as a
// PC's does.
//
// The terminal is given back as it was found -- termios, main screen, cursor,
// autowrap, colours -- at Finish, on destruction, at exit() and on a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handler restores
// and then lets the signal take its course.  SIGHUP, SIGTERM and SIGINT end
// the program through the exit chain (InstallProcessSignalHandlers), so Finish
// covers them.
//
// A terminal smaller than 80x25 shows the top-left part of the screen; a
// notice says so for kNoticeTime at start and after each resize (SIGWINCH),
// and once more on the main screen when the console is given back.
//
// One terminal console can be open at a time in a process.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/terminal_keys.h"
#include "platform/console/terminal_screen.h"
#include "platform/hw/event_source.h"

namespace platform {

class ConsoleModel;

class TerminalConsole final : public EventSource {
 public:
  static constexpr MicroTime kRenderInterval = 20'000;
  static constexpr MicroTime kNoticeTime = 5 * kMicrosPerSecond;
  static constexpr std::size_t kKeyboardBytes = 32;

  // Takes over the terminal on `inputFd` (keys) and `outputFd` (screen),
  // whose kind is `term` (as TERM names it), and plugs itself into
  // `loop`, showing `model`.  Gives nothing and says why in `problem` when the descriptors
  // are no terminal, the terminal cannot place a cursor, or another terminal
  // console is open.
  static std::unique_ptr<TerminalConsole> Open(EventLoop& loop, ConsoleModel& model, int inputFd, int outputFd,
                                               std::string_view term, std::string& problem);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // The screen's text as UTF-8 lines, blank rows at the end left out.
  static std::string ScreenText(const ConsoleModel& console);

  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;
  void Flush() override;
  void Finish() override;

  // Gives the terminal back; done once, whichever way comes first.
  void Restore(bool leaveScreenBehind);
  bool Clipped() const { return screen_.Clipped(); }

 private:
  TerminalConsole(EventLoop& loop, ConsoleModel& model, int inputFd, int outputFd, std::string_view term);
  void Render(MicroTime now);
  void ReadKeys();
  void PushKeys();
  void TakeSize(MicroTime now);
  void Write(const std::string& bytes);

  EventLoop& loop_;
  ConsoleModel& model_;
  int inputFd_;
  int outputFd_;
  TerminalScreen screen_;
  KeyDecoder decoder_;
  std::vector<PcKey> keys_;
  bool open_ = true;
  bool keyboard_ = true;  // the terminal still gives keys
  bool display_ = true;   // the terminal still takes output
  MicroTime lastRender_ = 0;
  MicroTime noticeUntil_ = kNever;
  std::string everClipped_;  // the last size seen below 80x25, for the closing note
  std::string out_;
};

}  // namespace platform
