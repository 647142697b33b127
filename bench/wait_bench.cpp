// What a waiting door costs: CPU while a question waits for its answer with
// no key coming, and the time from a key press to the verdict on the screen,
// each side by side with a busy-polling loop, the way a DOS door polls under
// an emulator, and the time from a burst of ignored keys with the answer
// behind them (a paste, a cursor key) to its verdict.  Prints its figures.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/records.h"
#include "bench/cpu_time.h"
#include "door/door.h"
#include "game/game.h"
#include "platform/hw/event_source.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "term/term.h"

namespace {

using Clock = std::chrono::steady_clock;

// A keyboard behind a pipe: what another thread writes arrives as keys.
class PipeKeyboard : public platform::EventSource {
 public:
  explicit PipeKeyboard(platform::Machine& machine) : machine_(machine) {
    if (pipe(fds_) != 0) std::perror("pipe");
    machine_.AddSource(this);
  }
  ~PipeKeyboard() override {
    machine_.RemoveSource(this);
    close(fds_[0]);
    close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  void AddWatches(platform::PollSet& set) override { set.Watch(fds_[0], POLLIN, this); }
  void OnReady(int fd, short) override {
    // A burst written at once arrives as one event, as from a real keyboard buffer.
    char keys[64];
    const ssize_t n = read(fd, keys, sizeof keys);
    for (ssize_t i = 0; i < n; ++i) machine_.console().PushKey(static_cast<std::uint8_t>(keys[i]));
  }

 private:
  platform::Machine& machine_;
  int fds_[2] = {-1, -1};
};

std::atomic<long long> g_keySentNs{0};
double g_reactionMs = 0;
int g_keyFd = -1;
std::string g_keys = "2";

void AnswerOnce() {
  LoadProgram();
  CallerInfo.answerTimeLimit = 30;
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_keySentNs = Clock::now().time_since_epoch().count();
    if (write(g_keyFd, g_keys.data(), g_keys.size()) != static_cast<ssize_t>(g_keys.size())) std::perror("write");
  });
  const char key = TimedAnswer("1234Q");
  ColorWriteLn(std::string_view(&key, 1), kBlue, false);
  ColorWriteLn("You are right!", kWhite, true);
  g_reactionMs = static_cast<double>(Clock::now().time_since_epoch().count() - g_keySentNs) / 1e6;
  presser.join();
}

void WaitUnanswered() {
  LoadProgram();
  CallerInfo.answerTimeLimit = 4;
  TimedAnswer("1234Q");
}

}  // namespace

int main() {
  auto machine = platform::Machine::Real();
  PipeKeyboard keyboard(*machine);
  g_keyFd = keyboard.WriteEnd();

  const auto wallStart = Clock::now();
  const double cpuStart = CpuSeconds();
  platform::RunProgram(*machine, WaitUnanswered, {});
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  const double cpu = CpuSeconds() - cpuStart;

  const auto busyStart = Clock::now();
  const double busyCpuStart = CpuSeconds();
  volatile unsigned long polls = 0;
  while (std::chrono::duration<double>(Clock::now() - busyStart).count() < 2.0) polls = polls + 1;
  const double busyCpu = CpuSeconds() - busyCpuStart;

  struct Reaction {
    double worst = 0;
    double total = 0;
  };
  constexpr int kPresses = 5;
  auto react = [&](const std::string& keys) {
    g_keys = keys;
    Reaction r;
    for (int i = 0; i < kPresses; ++i) {
      platform::RunProgram(*machine, AnswerOnce, {});
      r.worst = std::max(r.worst, g_reactionMs);
      r.total += g_reactionMs;
    }
    return r;
  };
  const Reaction lone = react("2");
  const Reaction burst = react(std::string(16, 'x') + "2");
  const double burstExtra = burst.total / kPresses - lone.total / kPresses;

  std::printf("idle answer wait : %.2f s waited, %.4f s CPU = %.3f%% of a core\n", wall, cpu, 100.0 * cpu / wall);
  std::printf("busy-poll loop   : 2.00 s polled, %.4f s CPU = %.1f%% of a core\n", busyCpu, 100.0 * busyCpu / 2.0);
  std::printf("key to verdict   : %.3f ms on average, %.3f ms at worst over %d presses\n", lone.total / kPresses,
              lone.worst, kPresses);
  std::printf("burst to verdict : %.3f ms on average, %.3f ms at worst (16 ignored keys, then the answer)\n",
              burst.total / kPresses, burst.worst);
  std::printf("burst vs lone key: %+.3f ms on average   (goal: within 1 ms)  %s\n", burstExtra,
              burstExtra <= 1.0 ? "met" : "NOT MET");
  return 0;
}
