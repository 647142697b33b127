/*
 * Closes the gaps between the sorted descriptors to keep, then everything above the highest.
 */
#include "apps/orvandiq-server/descriptors.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace server {

void KeepOnlyDescriptors(std::vector<int> keep) {
  keep.insert(keep.end(), {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
  std::erase_if(keep, [](int fd) { return fd < 0; });
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  unsigned first = 0;
  for (const int fd : keep) {
    // Keeping 0, 1, 2 and 7: at 7 `first` is 3, so 3 to 6 close.
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, UINT_MAX, 0);
}

}  // namespace server
