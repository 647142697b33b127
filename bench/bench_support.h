// What the benchmarks that run the door server share: the clock, the
// door's prompts, the percentiles, a process's memory and CPU as the kernel reads them out in
// /proc, a figure's text, and the removal of a benchmark's folder.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// What the door says on the way to a question, as plain text.
inline const std::string kNamePrompt = "Your name: ";
inline const std::string kAnsiQuestion = "[y/n] ";
inline const std::string kAnswerPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";
inline const std::string kEnterPrompt = "Press your ENTER key to continue ";

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t at =
      std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size())));
  return values[at];
}

// The file's bytes, or what could be read of them: a process's /proc file
// fails with ESRCH once the process has gone.
inline std::string ReadFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

inline long NumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + label.size());
}

// A figure of a process's smaps_rollup (Pss, Private_Dirty, Rss), in kB.
inline long RollupKb(pid_t pid, const std::string& label) {
  return NumberAfter(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"), "\n" + label + ":");
}

// The time a process's threads have run on a CPU so far, in nanoseconds:
// the scheduler's own account, exact even for a process that runs a few
// microseconds at a time (tick-based user and system times would miss it).
inline long long CpuNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  long long total = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') total += std::atoll(ReadFile(tasks + "/" + entry->d_name + "/schedstat").c_str());
  }
  closedir(dir);
  return total;
}

inline long long CpuNanoseconds(const std::vector<pid_t>& pids) {
  long long total = 0;
  for (pid_t pid : pids) total += CpuNanoseconds(pid);
  return total;
}

// Percent of one core that `pids` used together over `seconds`.
inline double CpuPercent(const std::vector<pid_t>& pids, int seconds) {
  const long long before = CpuNanoseconds(pids);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long after = CpuNanoseconds(pids);
  return 100.0 * static_cast<double>(after - before) / 1e9 /
         std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string Fixed(double value, int decimals, const std::string& unit = "") {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit.c_str());
  return text;
}

// Removes a benchmark's folder, with the thousands of node folders in it.
// The server's helpers may still be on their way out and write a last
// journal line into it: it is tried again until it is gone.
inline void RemoveFolder(const std::string& folder) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::exists(folder, error)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("could not remove %s\n", folder.c_str());
}

}  // namespace bench
