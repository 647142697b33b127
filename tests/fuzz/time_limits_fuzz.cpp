// The time-limit reader on any bytes: lines that do not fit are passed over.
#include <cstdlib>

#include "base/records.h"
#include "shfile/shfile.h"
#include "host/host.h"
#include "shfile/shfile.h"
#include "tests/support/reader_fuzzing.h"

namespace {

void ReadOneLimitsFile() {
  LoadProgram();
  AssignShared(LimitsFile, "BWORVAND.LMT");
  CallerInfo.securityLevel = 20;
  ReadTimeLimits();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (testing_support::RunReader("BWORVAND.LMT", data, size, ReadOneLimitsFile) != 0) std::abort();
  return 0;
}
