// A door executable started as a host starts it, in a folder of its own,
// and the caller's end of its line: pipes on its standard input/output, or a
// socket it inherits as descriptor 3.  The test plays the caller.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace testing_support {

// A door process and the caller's end of its line.
class DoorProcess {
 public:
  // `socketLine`: the caller's line is a socket the child gets as descriptor 3.
  // The door's standard error goes to `stderrFd`, or nowhere when it is -1.
  DoorProcess(const std::string& directory, std::vector<std::string> argv, bool socketLine, int stderrFd = -1) {
    int toDoor[2];
    int fromDoor[2];
    int pair[2];
    if (socketLine) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    } else {
      EXPECT_EQ(pipe(toDoor), 0);
      EXPECT_EQ(pipe(fromDoor), 0);
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(127);
      // The journal's descriptor goes to 2 first: a socket line's end is put
      // at descriptor 3 next, which may be the one the test passed.
      if (stderrFd >= 0) dup2(stderrFd, 2);
      if (socketLine) {
        // Descriptor 3 may be either end of the pair: free it, then move ours there.
        close(pair[0]);
        if (pair[1] != 3) {
          dup2(pair[1], 3);
          close(pair[1]);
        }
      }
      const int devNull = open("/dev/null", O_RDWR);
      if (socketLine) {
        dup2(devNull, 0);
        dup2(devNull, 1);
      } else {
        dup2(toDoor[0], 0);
        dup2(fromDoor[1], 1);
        close(toDoor[1]);
        close(fromDoor[0]);
      }
      if (stderrFd < 0) dup2(devNull, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (socketLine) {
      close(pair[1]);
      write_ = read_ = pair[0];
    } else {
      close(toDoor[0]);
      close(fromDoor[1]);
      write_ = toDoor[1];
      read_ = fromDoor[0];
    }
  }

  ~DoorProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseLine();
    if (read_ >= 0 && read_ != write_) close(read_);
  }

  // Reads until `text` has arrived `count` times in all; false at the end of
  // the line or after the test's patience runs out.
  bool WaitFor(const std::string& text, int count = 1) {
    return WaitUntil([&] { return Count(text) >= count; });
  }
  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || ReadSome(200) == Read::kEnd) return false;
    }
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(write_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void CloseLine() {
    if (write_ >= 0) {
      if (write_ == read_) {
        shutdown(write_, SHUT_WR);
      } else {
        close(write_);
      }
      write_ = -1;
    }
  }
  void Signal(int signal) { kill(pid_, signal); }

  // Reads to the end of the line, then gives the exit code (-1 on a signal).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (ReadSome(0) == Read::kData) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ReadSome(100);
    }
    return -2;
  }

  int Count(const std::string& text) const { return static_cast<int>(Occurrences(received_, text)); }
  const std::string& Received() const { return received_; }

 private:
  enum class Read { kData, kNothing, kEnd };
  Read ReadSome(int timeoutMs) {
    pollfd p{read_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return Read::kNothing;
    char buffer[4096];
    const ssize_t n = read(read_, buffer, sizeof buffer);
    if (n <= 0) return Read::kEnd;
    received_.append(buffer, static_cast<std::size_t>(n));
    return Read::kData;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int write_ = -1;
  int read_ = -1;
  std::string received_;
};

}  // namespace testing_support
