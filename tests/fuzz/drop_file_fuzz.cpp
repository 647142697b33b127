// The drop-file reader on any bytes: it must read by its rules without a
// crash or a hang, whatever the host wrote.

#include "base/records.h"
#include "host/host.h"
#include "serial/serial.h"
#include "shfile/shfile.h"
#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/reader_fuzzing.h"

namespace {

void ReadOneDropFile() {
  LoadProgram();
  ComInit();
  AssignShared(DropFile, "BWDOORS.DAT");
  ReadDropFile();
  FUZZ_CHECK(CallerInfo.callerName.length <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int code = testing_support::RunReader("BWDOORS.DAT", data, size, ReadOneDropFile);
  // A port the PC has no address for ends the run with code 1; nothing else may end it.
  FUZZ_CHECK(code == 0 || code == 1);
  return 0;
}
