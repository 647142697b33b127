// What the serial path costs on real lines: bytes per second from the
// driver's RemoteWrite through UART, modem and socket line to the caller's
// socket; system calls per question screen (about 700 bytes written, then a
// wait); and CPU while the door waits for a key on a quiet line, beside a
// busy-polling loop.  Measured for a CP437 caller and again for a UTF-8
// caller, whose line turns the screen's box drawing into three bytes a
// letter.  Prints its figures.
//
// System calls are counted by wrapping the libc entry points the platform
// uses (linked with --wrap), so the counts are exact for this process.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "base/records.h"
#include "door/door.h"
#include "host/host.h"
#include "net/charset/cp437_utf8_codec.h"
#include "platform/hw/hayes_modem.h"
#include "platform/lines/socket_line.h"
#include "platform/lines/utf8_line.h"
#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/pc/program.h"
#include "serial/serial.h"
#include "term/term.h"

namespace {

std::atomic<long> g_writes{0};
std::atomic<long> g_polls{0};
std::atomic<long> g_reads{0};

}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* buffer, size_t length);
ssize_t __real_send(int fd, const void* buffer, size_t length, int flags);
ssize_t __real_read(int fd, void* buffer, size_t length);
int __real_poll(pollfd* fds, nfds_t count, int timeout);

ssize_t __wrap_write(int fd, const void* buffer, size_t length) {
  ++g_writes;
  return __real_write(fd, buffer, length);
}
ssize_t __wrap_send(int fd, const void* buffer, size_t length, int flags) {
  ++g_writes;
  return __real_send(fd, buffer, length, flags);
}
ssize_t __wrap_read(int fd, void* buffer, size_t length) {
  ++g_reads;
  return __real_read(fd, buffer, length);
}
int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
  ++g_polls;
  return __real_poll(fds, count, timeout);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A question screen's worth of text, under a box border.
std::string Screen() {
  std::string s = "\x1b[2J\xC9" + std::string(45, '\xCD') + "\xBB\r\n\x1b[1;33mQUESTION:\x1b[0m\r\n";
  while (s.size() < 700) s += "<1> Some answer text here          <2> Another answer text\r\n";
  return s.substr(0, 700);
}

// The caller's side: reads everything, counting it.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd), thread_([this] { Drain(); }) {}
  ~Caller() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  long Received() const { return received_; }

 private:
  void Drain() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received_ += n;
    }
  }
  int fd_;
  std::atomic<long> received_{0};
  std::thread thread_;
};

struct Figures {
  double bytesPerSecond = 0;
  double writesPerScreen = 0;
  double pollsPerScreen = 0;
  double readsPerScreen = 0;
  double idleCpuPercent = 0;
  double busyCpuPercent = 0;
  double waitSeconds = 0;
};
Figures g_figures;
Caller* g_caller = nullptr;
long g_wireScreenBytes = 0;  // what the line makes of one screen on the caller's side

void Measure() {
  LoadProgram();
  ComInit();
  CallerInfo.comPortNumber = 1;
  CallerInfo.portRate = 38400;
  StartSerialPort();
  RemoteActive = true;

  // Throughput: 16 MB of screens through the whole path.
  const std::string screen = Screen();
  constexpr long kBytes = 16L << 20;
  const long before = g_caller->Received();
  auto start = Clock::now();
  long sent = 0;
  while (sent < kBytes) {
    RemoteWrite(screen);
    sent += static_cast<long>(screen.size());
  }
  platform::crt::Delay(1);  // the last burst goes before the clock stops
  const long wire = sent / static_cast<long>(screen.size()) * g_wireScreenBytes;
  while (g_caller->Received() - before < wire) platform::crt::Delay(1);
  g_figures.bytesPerSecond = static_cast<double>(sent) / SecondsSince(start);

  // System calls per screen: a screen, then a short wait for the answer.
  constexpr int kScreens = 200;
  g_writes = g_polls = g_reads = 0;
  for (int i = 0; i < kScreens; ++i) {
    RemoteWrite(screen);
    platform::crt::Delay(2);
  }
  g_figures.writesPerScreen = static_cast<double>(g_writes) / kScreens;
  g_figures.pollsPerScreen = static_cast<double>(g_polls) / kScreens;
  g_figures.readsPerScreen = static_cast<double>(g_reads) / kScreens;

  // CPU while the door waits for a key that does not come, as the answer
  // wait polls: GetKey, then the idle wait.
  g_figures.waitSeconds = 5;
  double cpu = CpuSeconds();
  start = Clock::now();
  while (SecondsSince(start) < g_figures.waitSeconds) {
    if (GetKey() == 0) platform::IdleUntilEvent();
  }
  g_figures.idleCpuPercent = 100 * (CpuSeconds() - cpu) / SecondsSince(start);

  // The reference: the same poll without the idle wait, as a DOS door spins.
  cpu = CpuSeconds();
  start = Clock::now();
  while (SecondsSince(start) < 1) GetKey();
  g_figures.busyCpuPercent = 100 * (CpuSeconds() - cpu) / SecondsSince(start);
  ComShutdown();
}

// The bytes a UTF-8 caller receives for a screen.
long Utf8ScreenBytes() {
  struct Counter : net::ByteSink {
    long n = 0;
    void Put(std::uint8_t) override { ++n; }
  } counter;
  const std::string screen = Screen();
  for (char c : screen) net::Cp437Utf8Codec::Encode(static_cast<std::uint8_t>(c), counter);
  return counter.n;
}

// Measures the path to a caller on a socket, in UTF-8 or not; false when it
// could not be set up or run.
bool MeasureCaller(bool utf8) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
  std::string error;
  std::unique_ptr<platform::Line> line = platform::SocketLine::Adopt(pair[0], error);
  if (!line) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (utf8) line = std::make_unique<platform::Utf8Line>(std::move(line));
  g_wireScreenBytes = utf8 ? Utf8ScreenBytes() : static_cast<long>(Screen().size());
  auto machine = platform::Machine::Real();
  int code = 0;
  {
    Caller caller(pair[1]);
    g_caller = &caller;
    platform::PcBoard board(*machine);
    platform::HayesModem modem(*machine, *line);
    board.Plug(1, &modem);
    code = platform::RunProgram(*machine, Measure, {});
    board.Plug(1, nullptr);
  }
  if (code != 0) {
    std::fprintf(stderr, "the measuring program ended with code %d\n", code);
    return false;
  }
  const char* who = utf8 ? "a UTF-8 caller" : "a CP437 caller";
  std::printf(
      "RemoteWrite to %s's socket (UART, modem, socket line): %.2f MB/s of the door's bytes (goal: at "
      "least 1)\n",
      who, g_figures.bytesPerSecond / 1e6);
  std::printf(
      "System calls per question screen to %s (700 bytes, then a wait): %.2f writes, %.2f polls, %.2f reads"
      " (goal: a few)\n",
      who, g_figures.writesPerScreen, g_figures.pollsPerScreen, g_figures.readsPerScreen);
  std::printf("CPU while waiting %.0f s for %s's key on a quiet line: %.3f%% of a core (goal: under 1%%)\n",
              g_figures.waitSeconds, who, g_figures.idleCpuPercent);
  std::printf("CPU of the same wait as a busy-polling loop (reference): %.1f%% of a core\n", g_figures.busyCpuPercent);
  return true;
}

}  // namespace

int main() {
  platform::InstallProcessSignalHandlers();
  return MeasureCaller(false) && MeasureCaller(true) ? 0 : 1;
}
