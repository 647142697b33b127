// Command lines of any words, one word a line: the door's, as a host or a
// sysop writes it in the board's door setup, and the PC front end's.  The
// door keeps the bulletin base within its fields and in capitals, finds
// where it lies on the host, and takes the answer time only from "/D"; the
// front end takes the words or names what it cannot take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/orvandiq-pc/front_end_options.h"
#include "base/records.h"
#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_parts.h"
#include "tests/support/reader_fuzzing.h"

namespace {

constexpr std::size_t kBulletinBaseLimit = 67 + 8;  // a DOS directory and a file name

bool AnyWordHas(std::string_view text) {
  for (int i = 1; i <= platform::ParamCount(); ++i) {
    std::string word(platform::ParamStr(i));
    for (char& c : word) c = UpCase(c);
    if (word.find(text) != std::string::npos) return true;
  }
  return false;
}

void ReadTheCommandLine() {
  LoadProgram();
  ReadCommandLine();
  const std::string_view base = CallerInfo.bulletinBaseName.View();
  FUZZ_CHECK(base.size() <= kBulletinBaseLimit);
  for (char c : base) FUZZ_CHECK(c < 'a' || c > 'z');
  if (!AnyWordHas("/D")) FUZZ_CHECK(CallerInfo.answerTimeLimit == 10);
  if (!AnyWordHas("/L") && !AnyWordHas("LOCAL")) FUZZ_CHECK(!CallerInfo.localFlag);
  if (!base.empty()) {
    Text255 path(CallerInfo.bulletinBaseName);
    path.Append(".BBS");
    platform::CurrentMachine().files().HostPathOf(path.View());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words =
      testing_support::WordsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  auto machine = platform::Machine::ForTest(testing_support::FuzzDirectory().path());
  FUZZ_CHECK(platform::RunProgram(*machine, ReadTheCommandLine, words) == 0);

  front_end::FrontEndOptions options;
  std::string error;
  if (front_end::ParseFrontEndOptions(words, options, error)) {
    FUZZ_CHECK(options.doorArguments.size() <= words.size());
    const int stdioPort = front_end::StdioPort(options);
    FUZZ_CHECK(stdioPort >= -1 && stdioPort < front_end::FrontEndOptions::kPorts);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
