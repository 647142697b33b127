#include "base/records.h"
#include "platform/pc/crt.h"
#include "platform/pc/dos.h"
#include "platform/dos/dos_files.h"
#include "topten/topten.h"

namespace {

// Read and write access, deny none: every node opens the same lock file.
constexpr std::uint8_t kLockFileMode = 0x42;
// A node holds the lock for one read and two short writes; five seconds of
// tries is far more than a busy board needs.
constexpr int kLockTries = 100;
constexpr unsigned kLockRetryMilliseconds = 50;

}  // namespace

bool LockTopTenFiles(std::uint16_t& lockHandle) {
  Text255 path(CallerInfo.bulletinBaseName);
  path.Append(kTopTenLockExtension);
  // The lock file is opened or made, never replaced, and stays for good: a
  // node that removed it could let two others lock two different files.
  if (platform::dos::OpenOrCreate(path, kLockFileMode, lockHandle) != 0) return false;
  for (int tries = 1;; ++tries) {
    const std::uint16_t error = platform::dos::LockRegion(lockHandle, 0, 1);
    if (error == 0) return true;
    if (error != platform::dos_error::kLockViolation || tries == kLockTries) break;
    platform::crt::Delay(kLockRetryMilliseconds);
  }
  platform::dos::Close(lockHandle);
  return false;
}

void UnlockTopTenFiles(std::uint16_t lockHandle) {
  platform::dos::UnlockRegion(lockHandle, 0, 1);
  platform::dos::Close(lockHandle);
}
