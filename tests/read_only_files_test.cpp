// The files the door only reads -- questions, drop file, time limits, the
// top-ten list -- made read-only by the sysop, or not writable by the user the
// door runs as: each is read as if it could be written, on a caller's visit.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/records.h"
#include "tests/support/caller_run.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::CallerRun;
using testing_support::SampleQuestions;

struct ReadOnlyCase {
  const char* label;
  const char* file;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.label; }

class ReadOnlyFile : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFile, IsReadOnACallersVisit) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(30));
  run.WriteDropFile({{2, "ADA LOVELACE"}, {11, "20"}, {14, "45"}});
  run.dir().Write("BWORVAND.LMT", "20,3\r\n");
  const std::string earlier = topten_test::Entry(90, "earlier winner");
  run.dir().Write("BWORVAND.TOP", topten_test::PlainList({earlier}));
  ASSERT_EQ(chmod(run.dir().File(GetParam().file).c_str(), 0444), 0);
  run.AnsiReply('n');
  run.CallerAnswers("1Q");

  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.statusRowSeen.substr(0, 18), "User: ADA LOVELACE");  // the drop file's caller
  EXPECT_EQ(run.CountSent(earlier), 1);                               // the list's review
  EXPECT_EQ(run.PromptsSent(), 2);                                    // the questions
  EXPECT_EQ(CallerInfo.minutesAllowed, 3);                            // the sysop's limit
  EXPECT_EQ(run.CountSent("with 3 remaining."), run.PromptsSent());  // shown at every question
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile,
                         ::testing::Values(ReadOnlyCase{"Questions", "BWORVAND.DAT"},
                                           ReadOnlyCase{"DropFile", "BWDOORS.DAT"},
                                           ReadOnlyCase{"TimeLimits", "BWORVAND.LMT"},
                                           ReadOnlyCase{"TopTenList", "BWORVAND.TOP"}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
