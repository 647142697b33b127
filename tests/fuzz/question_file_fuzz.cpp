// A question file of any bytes, as the door and the question tool read it.
// The door opens it, reads every whole record and never takes a text past its
// slot; the tool's check reports its problems, and every file the check
// passes comes back byte for byte from dump then build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/records.h"
#include "door/door.h"
#include "game/game.h"
#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/reader_fuzzing.h"
#include "tools/orvq/question_file.h"
#include "tools/orvq/question_source.h"

namespace {

void ReadEveryQuestion() {
  LoadProgram();
  OpenQuestionFile();
  for (std::int16_t n = 0; n <= CallerInfo.lastRecordNumber; ++n) {
    QuestionRecord record;
    FUZZ_CHECK(ReadQuestion(n, record));
    FUZZ_CHECK(record.questionLine1.length <= kQuestionLineLength);
    FUZZ_CHECK(record.questionLine2.length <= kQuestionLineLength);
    for (const auto& answer : record.answers) FUZZ_CHECK(answer.length <= kAnswerLength);
  }
}

void DumpAndBuildAgain(std::string_view file) {
  if (!questions::CheckQuestionFile(file).empty()) return;
  const std::string source = questions::FormatQuestionSource(questions::SplitRecords(file), "a fuzzed file");
  const questions::ParsedSource parsed = questions::ParseQuestionSource(source);
  FUZZ_CHECK(parsed.errors.empty());
  FUZZ_CHECK(questions::JoinRecords(parsed.records) == file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A file without one whole record ends the run with code 1, as a missing one does.
  const int code = testing_support::RunReader("BWORVAND.DAT", data, size, ReadEveryQuestion);
  FUZZ_CHECK(code == (size < kQuestionRecordSize ? 1 : 0));
  DumpAndBuildAgain(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
