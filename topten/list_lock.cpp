#include "base/records.h"
#include "platform/dos/dos_files.h"
#include "platform/pc/crt.h"
#include "platform/pc/dos.h"
#include "topten/topten.h"

namespace {

// Read and write access, deny none: every node opens the same lock file.
constexpr std::uint8_t kLockFileMode = 0x42;
// A node holds the lock for one read and two short writes; five seconds of
// tries is far more than a busy board needs.
constexpr int kLockTries = 100;
constexpr unsigned kLockRetryMilliseconds = 50;

}  // namespace

Text255 TopTenLockPath() {
  Text255 path(CallerInfo.bulletinBaseName);
  path.Append(kTopTenLockExtension);
  return path;
}

std::uint16_t LockTopTenFiles(std::uint16_t& lockHandle) {
  // The lock file is opened or made, never replaced, and stays for good: a
  // node that removed it could let two others lock two different files.
  if (const std::uint16_t error = platform::dos::OpenOrCreate(TopTenLockPath(), kLockFileMode, lockHandle);
      error != 0) {
    return error;
  }
  for (int tries = 1;; ++tries) {
    const std::uint16_t error = platform::dos::LockRegion(lockHandle, 0, 1);
    if (error == 0) return 0;
    if (error != platform::dos_error::kLockViolation || tries == kLockTries) {
      platform::dos::Close(lockHandle);
      return error;
    }
    platform::crt::Delay(kLockRetryMilliseconds);
  }
}

void UnlockTopTenFiles(std::uint16_t lockHandle) {
  platform::dos::UnlockRegion(lockHandle, 0, 1);
  platform::dos::Close(lockHandle);
}
