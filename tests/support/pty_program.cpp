/*
 * Runs a child program behind a pseudo-terminal and gathers what it writes into one growing
 * buffer. Both waits drain the master side through the same non-blocking read, so output keeps
 * collecting whichever is used. Nothing here clears the buffer, so a search also finds text that
 * came before the wait began.
 */
#include "tests/support/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {

PtyProgram::PtyProgram(const std::vector<std::string>& argv) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    setenv("TERM", "vt100", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Without this, the read loop in Poll would block as soon as the pending output ran out.
  if (pid_ > 0) fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    // Reaps the killed child; one that WaitExit has already reaped is skipped, since its pid may
    // belong to another process by then.
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProgram::Poll() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
}

bool PtyProgram::WaitFor(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Poll();
    if (output_.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd watch{master_, POLLIN, 0};
    poll(&watch, 1, 20);
  }
}

void PtyProgram::Type(const std::string& keys) {
  for (char c : keys) {
    while (write(master_, &c, 1) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool PtyProgram::WaitExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited_) {
    // Draining on each round matters: a child blocked on a full terminal buffer could not reach
    // its end.
    Poll();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Poll();
  return true;
}

}  // namespace testing_support
