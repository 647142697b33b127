// The plain list file on any bytes: the review reads and shows it, and a
// winner is merged into it and both files are written again.

#include "base/records.h"
#include "shfile/shfile.h"
#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/reader_fuzzing.h"
#include "topten/topten.h"

namespace {

void ReviewAndEnterAWinner() {
  LoadProgram();
  ClearTopTenList();
  CallerInfo.bulletinBaseName.Assign("BWORVAND");
  CallerInfo.bulletinExtension.Assign(".TOP");
  CallerInfo.titleLine.Assign(kTitleLine);
  CallerInfo.callerName.Assign("fuzz");
  AssignShared(TopTenFile, "BWORVAND.TOP");
  ShowTopTen(false);
  GameScore.rightCount = 19;
  GameScore.wrongCount = 1;
  EnterTopTen();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(testing_support::RunReader("BWORVAND.TOP", data, size, ReviewAndEnterAWinner) == 0);
  return 0;
}
