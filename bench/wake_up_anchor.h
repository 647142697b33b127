// The floor under a latency that crosses processes: a byte passed through a
// ring of processes, each asleep in a read until the byte reaches it, and
// back to the one that sent it.  A caller's way to the RLogin banner wakes
// three such sleepers (the server, a spare, the caller's own end), so the
// ring of three, measured in the same run, is what that figure cannot go
// below on this machine whatever the server does.  The byte goes out
// `gapMs` after the last came back, so that the processes have gone to
// sleep, as between two callers.
#pragma once

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

// The p50 in microseconds of `samples` trips round a ring of `sleepers`
// processes, this one among them; 0 when the ring cannot be made.
inline double WakeUpRingMicroseconds(int sleepers, int samples, int gapMs) {
  // Link i carries the byte from the ring's i-th process to the next; the
  // last link comes back here.
  std::vector<int> into(sleepers), outOf(sleepers);
  for (int i = 0; i < sleepers; ++i) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    into[i] = pair[0];
    outOf[i] = pair[1];
  }
  std::vector<pid_t> relays;
  for (int i = 0; i + 1 < sleepers; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // A relay keeps only its two ends, so that each sees its link end.
      for (int j = 0; j < sleepers; ++j) {
        if (j != i) close(outOf[j]);
        if (j != i + 1) close(into[j]);
      }
      char byte;
      while (read(outOf[i], &byte, 1) == 1 && write(into[i + 1], &byte, 1) == 1) {
      }
      _exit(0);
    }
    if (pid > 0) relays.push_back(pid);
  }
  std::vector<double> trips;
  for (int k = 0; k < samples && relays.size() + 1 == static_cast<std::size_t>(sleepers); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    char byte = 'x';
    const Clock::time_point sent = Clock::now();
    if (write(into[0], &byte, 1) != 1 || read(outOf[sleepers - 1], &byte, 1) != 1) break;
    trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  // Each relay ends at the end of its link.
  for (int fd : into) close(fd);
  for (int fd : outOf) close(fd);
  for (pid_t pid : relays) waitpid(pid, nullptr, 0);
  return trips.empty() ? 0 : Percentile(trips, 50);
}

}  // namespace bench
