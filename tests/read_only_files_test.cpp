// The files the door only reads -- questions, drop file, time limits, the
// top-ten list -- made read-only by the sysop, or not writable by the user the
// door runs as: each is read as if it could be written, on a caller's visit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <ostream>
#include <string>

#include "base/records.h"
#include "tests/support/caller_run.h"
#include "tests/support/case_names.h"
#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/journal_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::CallerRun;
using testing_support::Entry;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::PlainList;
using testing_support::SampleQuestions;
using testing_support::TellsOfUnsavedWinner;

struct ReadOnlyCase {
  const char* what;
  const char* file;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.what; }

class ReadOnlyFile : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFile, IsReadOnACallersVisit) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(30));
  run.WriteDropFile({{2, "ADA LOVELACE"}, {11, "20"}, {14, "45"}});
  run.dir().Write("BWORVAND.LMT", "20,3\r\n");
  const std::string earlier = Entry(90, "earlier winner");
  run.dir().Write("BWORVAND.TOP", PlainList({earlier}));
  ASSERT_EQ(chmod(run.dir().File(GetParam().file).c_str(), 0444), 0);
  run.AnsiReply('n');
  run.CallerAnswers("1Q");

  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.statusRowSeen.substr(0, 18), "User: ADA LOVELACE");  // the drop file's caller
  EXPECT_EQ(run.CountSent(earlier), 1);                              // the list's review
  EXPECT_EQ(run.PromptsSent(), 2);                                   // the questions
  EXPECT_EQ(CallerInfo.minutesAllowed, 3);                           // the sysop's limit
  EXPECT_EQ(run.CountSent("with 3 remaining."), run.PromptsSent());  // shown at every question
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile,
                         ::testing::Values(ReadOnlyCase{"questions", "BWORVAND.DAT"},
                                           ReadOnlyCase{"drop file", "BWDOORS.DAT"},
                                           ReadOnlyCase{"time limits", "BWORVAND.LMT"},
                                           ReadOnlyCase{"top-ten list", "BWORVAND.TOP"}),
                         testing_support::NameByWhat());

// Today as the door writes it in an entry, mm-dd-yy.
std::string TodayText() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%y", &local);
  return text;
}

// The door as a host runs it, its caller on standard input/output: a winner
// whom a read-only list cannot take is congratulated as ever, and the line on
// the door's standard error is what the sysop needs to enter the winner by hand.
TEST(ReadOnlyList, AWinnerItCannotTakeIsReportedOnStandardError) {
  testing_support::TempDir folder;
  testing_support::TempDir logs;
  std::string questions;
  for (auto q : SampleQuestions(21)) {
    q.right = '1';
    questions += testing_support::QuestionRecordBytes(q);
  }
  folder.Write("BWORVAND.DAT", questions);
  folder.Write("BWDOORS.DAT", testing_support::DropFileText({{2, "GRACE HOPPER"}}));
  const std::string earlier = Entry(50, "earlier winner");
  const std::string list = PlainList({earlier});
  folder.Write("BWORVAND.TOP", list);
  ASSERT_EQ(chmod(folder.File("BWORVAND.TOP").c_str(), 0444), 0);
  const int journal = open(logs.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(journal, 0);

  const std::string startDay = TodayText();
  testing_support::DoorProcess door(folder.path(), {ORVANDIQ_DOOR}, false, journal);
  close(journal);
  ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received();
  EXPECT_EQ(door.Count(earlier), 1);
  door.Type("n");
  for (int answer = 1; answer <= 21; ++answer) {
    ASSERT_TRUE(door.WaitFor(kAnswerPrompt, answer)) << door.Received();
    door.Type(answer <= 20 ? "1" : "Q");
  }
  ASSERT_TRUE(door.WaitFor(kEnterPrompt)) << door.Received();
  door.Type("\r");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(door.Count("CONGRATULATIONS... You have entered the TOP TEN WINNERS!"), 1);
  // The door dates the entry by the real clock: today, or tomorrow if midnight passed meanwhile.
  // The journal names the lost winner, and why the list did not take it.
  const std::vector<std::string> seen = testing_support::JournalTexts(logs.Read("stderr"));
  auto hasLineOf = [&](const std::string& day) {
    return std::count_if(seen.begin(), seen.end(), [&](const std::string& text) {
             return TellsOfUnsavedWinner(text + "\n", "BWORVAND.TOP", 5, Entry(100, "grace hopper", day),
                                         folder.File("BWORVAND.TOP") + " is read-only: it has no write permission");
           }) == 1;
  };
  EXPECT_TRUE(hasLineOf(startDay) || hasLineOf(TodayText())) << logs.Read("stderr");
  EXPECT_EQ(folder.Read("BWORVAND.TOP"), list);
}

}  // namespace
