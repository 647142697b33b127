// The drop-file reader on any bytes: it must read by its rules without a
// crash or a hang, whatever the host wrote.
#include <cstdlib>

#include "base/records.h"
#include "shfile/shfile.h"
#include "host/host.h"
#include "serial/serial.h"
#include "shfile/shfile.h"
#include "tests/support/reader_fuzzing.h"

namespace {

void ReadOneDropFile() {
  LoadProgram();
  ComInit();
  AssignShared(DropFile, "BWDOORS.DAT");
  ReadDropFile();
  if (CallerInfo.callerName.length > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int code = testing_support::RunReader("BWDOORS.DAT", data, size, ReadOneDropFile);
  // A port the PC has no address for ends the run with code 1; nothing else may end it.
  if (code != 0 && code != 1) std::abort();
  return 0;
}
