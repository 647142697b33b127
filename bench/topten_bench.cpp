// What the top-ten list costs on the real clock and disk: the time one winner
// holds the list lock (read the list again, replace both files with their
// syncs), and the CPU a node burns while its review question waits with no
// key coming.  Prints its figures.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/records.h"
#include "bench/cpu_time.h"
#include "door/door.h"
#include "platform/hw/event_source.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWinners = 200;
constexpr platform::MicroTime kSilentStretch = 5 * platform::kMicrosPerSecond;

// ENTER, pressed once the machine's clock reaches `when`.
class LateEnter : public platform::EventSource {
 public:
  LateEnter(platform::Machine& machine, platform::MicroTime when) : machine_(machine), when_(when) {
    machine_.AddSource(this);
  }
  ~LateEnter() override { machine_.RemoveSource(this); }
  platform::MicroTime NextDeadline() override { return pressed_ ? platform::kNever : when_; }
  void OnTime(platform::MicroTime now) override {
    if (pressed_ || now < when_) return;
    pressed_ = true;
    machine_.console().PushKey('\r');
  }

 private:
  platform::Machine& machine_;
  platform::MicroTime when_;
  bool pressed_ = false;
};

void PrepareRecords() {
  LoadProgram();
  ClearTopTenList();
  CallerInfo.bulletinBaseName.Assign("BWORVAND");
  CallerInfo.bulletinExtension.Assign(".TOP");
  CallerInfo.titleLine.Assign(kTitleLine);
  AssignShared(TopTenFile, "BWORVAND.TOP");
}

std::vector<double> g_lockMillis;

void EnterWinners() {
  PrepareRecords();
  for (int i = 0; i < kWinners; ++i) {
    TopTenList.positions[kTopTenPlaces - 1].line = FormatTopTenEntry(static_cast<std::int16_t>(i % 100 + 1), "bench");
    TopTenList.positions[kTopTenPlaces - 1].percentage = static_cast<std::uint8_t>(i % 100 + 1);
    // Always a place to take, so every round writes both files.
    std::filesystem::remove("BWORVAND.TOP");
    const Clock::time_point start = Clock::now();
    WriteTopTenFiles();
    g_lockMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

double g_waitCpu = 0;
double g_waitWall = 0;

void WaitAtTheQuestion() {
  PrepareRecords();
  LateEnter caller(platform::CurrentMachine(), platform::CurrentMachine().clock().Now() + kSilentStretch);
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  ShowTopTen(false);
  g_waitWall = std::chrono::duration<double>(Clock::now() - start).count();
  g_waitCpu = CpuSeconds() - cpu;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/orvandiq-topten-bench.XXXXXX";
  const char* directory = mkdtemp(pattern);
  if (directory == nullptr || chdir(directory) != 0) return 1;

  auto machine = platform::Machine::Real();
  platform::RunProgram(*machine, EnterWinners, {});
  std::sort(g_lockMillis.begin(), g_lockMillis.end());
  std::printf("winner entered under the lock (%d times, %s):\n", kWinners, directory);
  std::printf("  median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n", g_lockMillis[g_lockMillis.size() / 2],
              g_lockMillis[g_lockMillis.size() * 9 / 10], g_lockMillis.back());

  auto waiting = platform::Machine::Real();
  platform::RunProgram(*waiting, WaitAtTheQuestion, {});
  std::printf("ANSI question waiting %.2f s with no key: %.4f s CPU (%.3f %% of a core)\n", g_waitWall, g_waitCpu,
              100.0 * g_waitCpu / g_waitWall);

  std::filesystem::remove_all(directory);
  return 0;
}
