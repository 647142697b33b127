// A program running in a real terminal: a tmux pane of a given size on a
// tmux server of the test's own (its own socket and configuration, so a
// user's tmux is never touched), with keys sent by name and the screen read
// back as text.  The server is killed when the session goes, whatever the
// test's outcome.  The pane stays after the program ends, so its exit status
// and last screen can be read.
//
//   std::string why = TmuxSession::Unavailable();
//   if (!why.empty()) GTEST_SKIP() << why;
//   TmuxSession tmux("./program", 80, 25);
//   ASSERT_TRUE(tmux.WaitForText("Ready"));
//   tmux.SendKeys({"F1", "S-F1"});
//   ASSERT_TRUE(tmux.WaitForExit());
//   EXPECT_EQ(tmux.ExitStatus(), 1);
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/patience.h"

extern char** environ;

namespace testing_support {

// The lines of a captured pane.
inline std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A screen line is UTF-8 with one display column per character (the pane
// shows CP437 as Unicode, one cell each), so lines are cut by columns.
inline std::size_t Columns(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The text in columns [first, first + count) of a screen line.
inline std::string ColumnText(const std::string& utf8, std::size_t first, std::size_t count) {
  std::size_t column = 0, begin = utf8.size(), end = utf8.size();
  for (std::size_t i = 0; i <= utf8.size(); ++i) {
    if (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (column == first) begin = i;
    if (column == first + count) {
      end = i;
      break;
    }
    ++column;
  }
  return begin >= end ? std::string() : utf8.substr(begin, end - begin);
}

// The last `count` columns of a screen line.
inline std::string LastColumns(const std::string& utf8, std::size_t count) {
  const std::size_t columns = Columns(utf8);
  return ColumnText(utf8, columns > count ? columns - count : 0, count);
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct CommandResult {
  int status = -1;     // exit code, or -1 when the command could not run or was killed
  std::string output;  // standard output and standard error together
};

// Runs a program (looked up on PATH) with its arguments, without a shell.
inline CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // tmux reads and writes UTF-8 only under a UTF-8 locale.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).substr(0, 7) != "LC_ALL=") env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipeFds[0]);
  return result;
}

class TmuxSession {
 public:
  // Why tmux cannot be used here, or empty when it can (the test command
  // installs it on a machine that lacks it).
  static std::string Unavailable() {
    static const std::string why = RunCommand({"tmux", "-V"}).status == 0
                                       ? std::string()
                                       : std::string("tmux cannot be run here (apt-get install -y tmux)");
    return why;
  }

  // Starts `command` (run by the shell) in a detached pane of columns x rows.
  // The shell records the command's exit status in a file: tmux itself now
  // and then misses the end of a pane's process.
  TmuxSession(const std::string& command, int columns = 80, int rows = 25) {
    static std::atomic<int> counter{0};
    socket_ = "orvandiq-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    config_ = "/tmp/" + socket_ + ".conf";
    statusFile_ = "/tmp/" + socket_ + ".status";
    std::ofstream(config_) << "set -g status off\n"
                              "set -g remain-on-exit on\n"
                              "set -g history-limit 0\n";
    const CommandResult started = Tmux({"new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
                                        std::to_string(rows), command + "; echo $? > '" + statusFile_ + "'"});
    started_ = started.status == 0;
    startError_ = started.output;
  }

  ~TmuxSession() {
    Tmux({"kill-server"});
    std::remove(config_.c_str());
    std::remove(statusFile_.c_str());
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }
  const std::string& StartError() const { return startError_; }

  // The pane's screen as text, one line per row.
  std::string Capture() { return Tmux({"capture-pane", "-p", "-t", "test"}).output; }
  // Whether the pane shows the terminal's alternate screen.
  bool AlternateScreenOn() { return PaneFormat("#{alternate_on}") == "1"; }
  // The same with the colours and attributes as escape sequences.
  std::string CaptureWithAttributes() { return Tmux({"capture-pane", "-p", "-e", "-t", "test"}).output; }

  // Keys by tmux's names: "F1", "S-F1", "Up", "Escape", "a", "Enter", ...
  void SendKeys(std::initializer_list<std::string> keys) {
    std::vector<std::string> args = {"send-keys", "-t", "test"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void SendLiteral(const std::string& text) { Tmux({"send-keys", "-t", "test", "-l", text}); }

  // Waits until the screen holds `text`.
  bool WaitForText(std::string_view text, int timeoutMs = kPatienceMs) {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, timeoutMs);
  }
  // Waits until the screen holds one of `texts`; gives its index, or -1.
  int WaitForAnyText(std::initializer_list<std::string_view> texts, int timeoutMs = kPatienceMs) {
    int found = -1;
    WaitUntil(
        [&] {
          const std::string screen = Capture();
          int i = 0;
          for (std::string_view t : texts) {
            if (screen.find(t) != std::string::npos) found = i;
            ++i;
          }
          return found >= 0;
        },
        timeoutMs);
    return found;
  }
  // Waits until the command has ended and its exit status is recorded.
  bool WaitForExit(int timeoutMs = kPatienceMs) {
    return WaitUntil([&] { return ExitStatus() >= 0; }, timeoutMs);
  }
  // The command's exit status once it has ended; -1 before.
  int ExitStatus() {
    std::ifstream in(statusFile_);
    std::string line;
    if (!std::getline(in, line) || line.empty()) return -1;
    return std::atoi(line.c_str());
  }
  void Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

 private:
  CommandResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", config_});
    return RunCommand(args);
  }

  std::string PaneFormat(const std::string& format) {
    std::string out = Tmux({"display-message", "-p", "-t", "test", format}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string socket_;
  std::string config_;
  std::string statusFile_;
  bool started_ = false;
  std::string startError_;
};

}  // namespace testing_support
