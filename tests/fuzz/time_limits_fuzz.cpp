// The time-limit reader on any bytes: lines that do not fit are passed over.

#include "base/records.h"
#include "host/host.h"
#include "shfile/shfile.h"
#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/reader_fuzzing.h"

namespace {

void ReadOneLimitsFile() {
  LoadProgram();
  AssignShared(LimitsFile, "BWORVAND.LMT");
  CallerInfo.securityLevel = 20;
  ReadTimeLimits();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(testing_support::RunReader("BWORVAND.LMT", data, size, ReadOneLimitsFile) == 0);
  return 0;
}
