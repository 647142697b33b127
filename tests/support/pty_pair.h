// A pseudo-terminal for tests: the test types on one side and reads what a
// program wrote; the program under test gets the other side as its terminal.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/patience.h"

namespace testing_support {

class PtyPair {
 public:
  PtyPair(int rows = 25, int columns = 80) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  }
  ~PtyPair() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int Master() const { return master_; }
  int Slave() const { return slave_; }

  // Types `bytes` on the terminal.  With `waitUntilReadable` it also waits
  // until the program's side can read them, for a program in this process.
  void Type(std::string_view bytes, bool waitUntilReadable = true) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("typing on the pty failed");
    }
    if (!waitUntilReadable) return;
    pollfd readable{slave_, POLLIN, 0};
    poll(&readable, 1, kPatienceMs);
  }

  // What the program wrote, collected until nothing comes for `quietMs`.
  std::string Drain(int quietMs = 0) {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd readable{master_, POLLIN, 0};
      if (poll(&readable, 1, quietMs) <= 0 || !(readable.revents & POLLIN)) return out;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Reads until `text` has come (appending to `seen`) or `timeoutMs` passes.
  bool WaitFor(std::string& seen, std::string_view text, int timeoutMs = kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      seen += Drain(50);
    }
    return true;
  }

  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

inline bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testing_support
