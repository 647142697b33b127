#include "apps/orvandiq-server/node_warmup.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace server {

namespace {

// Room for the path of the program or a library; a longer one is left out.
constexpr std::size_t kPathRoom = 384;

// The objects whose code and constants every node runs through: the
// program itself and the C and C++ run-time libraries.  Others (OpenSSL,
// which only the server's web listener uses) are left to fault in where
// they are used at all.
bool EveryNodeRuns(std::string_view path, std::string_view program) {
  if (path == program) return true;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  for (const std::string_view runtime : {"ld-linux", "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so"}) {
    if (name.substr(0, runtime.size()) == runtime) return true;
  }
  return false;
}

// Page tables for the read-only mappings (code, constants) of those objects.
// The buffers are small on purpose: a spare's stack pages written here would
// be pages every node holds.
void PopulateCode() {
  char program[kPathRoom];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return;
  program[length] = '\0';
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[kPathRoom + 128];
  while (std::fgets(line, sizeof line, maps)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char permissions[8] = {};
    char path[kPathRoom] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s %*s %*s %*s %383s", &start, &end, permissions, path) != 4) {
      continue;
    }
    // Readable and not writable: the pages every node shares with the others.
    if (permissions[0] != 'r' || permissions[1] != '-' || !EveryNodeRuns(path, program)) continue;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
  }
  std::fclose(maps);
}

}  // namespace

void WarmUpZygote() {
  // The time zone, read and parsed now, is every node's without a look at the file.
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
}

void WarmUpSpare() { PopulateCode(); }

}  // namespace server
