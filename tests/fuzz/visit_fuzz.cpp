// A whole visit in-process on any files and any caller: the door on a test
// machine with a Hayes modem on COM1 and a caller behind it, its folder
// holding the drop file, the time limits, the list and the questions the
// input gives, its command line given too.  Whatever they hold, the door ends
// with an exit code of its own (never a run-time error, never waiting for
// ever), through its exit procedure, with every file closed and no temporary
// file left behind.
//
// The input is sections parted by the byte 1Eh, in this order: the command
// line (one word a line), BWDOORS.DAT, BWORVAND.LMT, BWORVAND.TOP,
// BWORVAND.DAT, the caller's bytes, the sysop's keys.  An empty or missing
// file section leaves that file out.  The caller's bytes are pieces parted by
// FFh, and FEh drops the carrier; the sysop's keys are pieces the same way,
// 00h and a scan code being an extended key (00h 54h is Shift-F1).  The next
// piece of each comes at a wait of the door once it has written something
// since the last pieces came, as a person answers what they see; an empty
// piece lets that wait pass (a question times out).  A caller who has
// nothing more to say, with a sysop who has nothing more to type, hangs up
// at the next such wait: a visit lasts as long as its input asks, so that a
// run takes a fraction of a millisecond on the test clock, not the dozen
// timed-out questions of a caller who fell silent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/files_in_ram.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_parts.h"
#include "tests/support/caller_run.h"
#include "tests/support/replacement_temporaries.h"

namespace {

constexpr char kSectionMark = 0x1E;
constexpr char kNextPiece = static_cast<char>(0xFF);
constexpr std::uint8_t kCarrierDrop = 0xFE;
constexpr int kRunTimeError = 255;

enum Section { kCommandLine, kDropFile, kLimits, kList, kQuestions, kCaller, kSysop, kSections };

std::vector<std::string_view> Sections(std::string_view input) {
  std::vector<std::string_view> sections(kSections);
  for (std::string_view& section : sections) section = testing_support::TakePart(input, kSectionMark);
  return sections;
}

class FuzzedVisit {
 public:
  explicit FuzzedVisit(const std::vector<std::string_view>& sections)
      : caller_(sections[kCaller]), sysop_(sections[kSysop]) {
    const struct {
      Section section;
      const char* name;
    } files[] = {
        {kDropFile, "BWDOORS.DAT"}, {kLimits, "BWORVAND.LMT"}, {kList, "BWORVAND.TOP"}, {kQuestions, "BWORVAND.DAT"}};
    for (const auto& file : files) {
      if (!sections[file.section].empty()) run_.dir().Write(file.name, sections[file.section]);
    }
    run_.OnIdle([this] { AtTheDoorsWait(); });
  }

  int Run(std::vector<std::string> arguments) { return run_.Run(std::move(arguments)); }

  void RequireTidyEnd() {
    FUZZ_CHECK(run_.runtimeExitRuns() == 1);
    FUZZ_CHECK(run_.machine().files().OpenCount() == 0);
    FUZZ_CHECK(testing_support::ReplacementTemporariesUnder(run_.dir().path()).empty());
  }

 private:
  void AtTheDoorsWait() {
    const std::size_t written = run_.line.Sent().size() + run_.LocalTranscript().size();
    if (written == writtenAtLastPieces_) return;
    writtenAtLastPieces_ = written;
    if (caller_.empty() && sysop_.empty()) {
      run_.line.SetConnected(false);
      return;
    }
    if (!caller_.empty()) {
      const std::string_view piece = testing_support::TakePart(caller_, kNextPiece);
      const std::size_t drop = piece.find(static_cast<char>(kCarrierDrop));
      run_.line.Type(piece.substr(0, drop));
      if (drop != std::string_view::npos) {
        run_.line.SetConnected(false);
        caller_ = {};
      }
    }
    if (!sysop_.empty()) {
      const std::string_view keys = testing_support::TakePart(sysop_, kNextPiece);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint8_t key = static_cast<std::uint8_t>(keys[i]);
        // The keyboard gives an extended key whole: a 00h at the end is no key.
        if (key != 0) {
          run_.console().PushKey(key);
        } else if (i + 1 < keys.size()) {
          run_.console().PushExtendedKey(static_cast<std::uint8_t>(keys[++i]));
        }
      }
    }
  }

  testing_support::CallerRun run_;
  std::string_view caller_;
  std::string_view sysop_;
  std::size_t writtenAtLastPieces_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing_support::KeepFuzzFilesInRam();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = Sections(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedVisit visit(sections);
  FUZZ_CHECK(visit.Run(testing_support::WordsOf(sections[kCommandLine])) != kRunTimeError);
  visit.RequireTidyEnd();
  return 0;
}
