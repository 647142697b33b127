// Where the fuzz targets keep the files they give the door: a RAM-backed
// directory when the machine has one.  The door syncs every file it
// replaces; on a disk those syncs, not the code under test, would set the
// pace of a run (a few hundred runs a second instead of thousands).
#pragma once

#include <stdlib.h>
#include <unistd.h>

namespace testing_support {

// Before the first temporary directory is made (LLVMFuzzerInitialize).
inline void KeepFuzzFilesInRam() {
  if (access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
}

}  // namespace testing_support
