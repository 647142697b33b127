#include "tools/questions/tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"
#include "tests/support/temp_dir.h"
#include "tools/questions/question_file.h"
#include "tools/questions/question_source.h"

namespace {

using namespace questions;
using testing_support::ReadWholeFile;
using testing_support::SimpleRecord;
using testing_support::SlotText;
using testing_support::TempDir;

constexpr const char* kSmallSource =
    "# two questions\n"
    "Q: Which planet is nearest to the Sun?\n"
    "A: Venus\n"
    "R: Mercury\n"
    "A: Mars\n"
    "A: Earth\n"
    "\n"
    "Q: ;\n"
    "Q: How many degrees has a right angle?\n"
    "A: 45\xC2\xB0\n"
    "A: 60\xC2\xB0\n"
    "A: 180\xC2\xB0\n"
    "R: 90\xC2\xB0\n";

class QuestionTool : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunQuestionTool(args, out_, err_);
  }
  std::ostringstream out_, err_;
  TempDir dir_;
};

TEST_F(QuestionTool, BuildCheckAndDumpAGoodSource) {
  dir_.Write("q.txt", kSmallSource);
  ASSERT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("Q.DAT")}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), dir_.File("Q.DAT") + ": 2 questions written\n");
  const std::string file = dir_.Read("Q.DAT");
  ASSERT_EQ(file.size(), 2 * kRecordSize);

  EXPECT_EQ(Run({"check", dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(out_.str(), dir_.File("Q.DAT") + ": 2 records, no problems\n");

  ASSERT_EQ(Run({"dump", dir_.File("Q.DAT")}), kExitOk);
  const std::string dumped = out_.str();
  EXPECT_NE(dumped.find("Q: ;\nQ: How many degrees has a right angle?\nA: 45\xC2\xB0\n"), std::string::npos);
  ASSERT_EQ(Run({"dump", dir_.File("Q.DAT"), dir_.File("back.txt")}), kExitOk);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(dir_.Read("back.txt"), dumped);
  ASSERT_EQ(Run({"build", dir_.File("back.txt"), dir_.File("AGAIN.DAT")}), kExitOk);
  EXPECT_EQ(dir_.Read("AGAIN.DAT"), file);
  EXPECT_EQ(dir_.Listing(), "AGAIN.DAT Q.DAT back.txt q.txt ");
}

TEST_F(QuestionTool, AFailedBuildLeavesNoFileAndAnOldOneAsItWas) {
  dir_.Write("bad.txt", "Q: costs 5 \xE2\x82\xAC\nR: a\nA: b\nA: c\nA: d\n\nQ: " + std::string(61, 'x') +
                                 "\nR: a\nA: b\nA: c\nA: d\n");
  EXPECT_EQ(Run({"build", dir_.File("bad.txt"), dir_.File("NEW.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), dir_.File("bad.txt") + ":1: \"\xE2\x82\xAC\" (U+20AC) has no form in code page 437\n" +
                            dir_.File("bad.txt") + ":7: the question line is 61 characters long; at most 60 fit\n" +
                            "orvq: 2 errors in " + dir_.File("bad.txt") + "; " + dir_.File("NEW.DAT") + " not written\n");
  EXPECT_EQ(dir_.Listing(), "bad.txt ");

  dir_.Write("OLD.DAT", "old contents");
  EXPECT_EQ(Run({"build", dir_.File("bad.txt"), dir_.File("OLD.DAT")}), kExitProblems);
  EXPECT_EQ(dir_.Read("OLD.DAT"), "old contents");
  EXPECT_EQ(dir_.Listing(), "OLD.DAT bad.txt ");
}

TEST_F(QuestionTool, AFailedWriteLeavesNoTemporary) {
  dir_.Write("q.txt", kSmallSource);
  std::filesystem::create_directory(dir_.File("BUSY.DAT"));
  dir_.Write("BUSY.DAT/inside", "x");
  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("BUSY.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str().rfind("orvq: cannot write " + dir_.File("BUSY.DAT") + ": replacing it: ", 0), 0u) << err_.str();
  EXPECT_EQ(dir_.Listing(), "BUSY.DAT q.txt ");

  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("nowhere/Q.DAT")}), kExitProblems);
  EXPECT_EQ(dir_.Listing(), "BUSY.DAT q.txt ");
  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("q.txt")}), kExitProblems);
  EXPECT_EQ(err_.str(), "orvq: " + dir_.File("q.txt") + " is the source itself; not overwritten\n");
  EXPECT_EQ(dir_.Read("q.txt"), kSmallSource);
}

TEST_F(QuestionTool, ARebuildReplacesTheFileAndKeepsItsPermissions) {
  dir_.Write("q.txt", kSmallSource);
  dir_.Write("Q.DAT", "old");
  ASSERT_EQ(::chmod(dir_.File("Q.DAT").c_str(), 0640), 0);
  ASSERT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(dir_.Read("Q.DAT").size(), 2 * kRecordSize);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("Q.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(QuestionTool, CheckAndDumpReportEveryProblemWithItsRecord) {
  std::vector<RecordBytes> records(3, SimpleRecord());
  records[1][246] = '7';
  records[2][122] = 31;
  dir_.Write("BAD.DAT", JoinRecords(records) + "xy");
  const std::string expected = dir_.File("BAD.DAT") + ": record 2 at byte 247: right answer byte is 0x37 \"7\", not \"1\" to \"4\"\n" +
                               dir_.File("BAD.DAT") + ": record 3 at byte 494: answer 1: length byte 31 is over 30\n" +
                               dir_.File("BAD.DAT") + ": record 4 at byte 741: partial record of 2 bytes at the end of the file (the door never reads it)\n";
  EXPECT_EQ(Run({"check", dir_.File("BAD.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), expected + "orvq: " + dir_.File("BAD.DAT") + ": 3 problems in 3 records\n");
  EXPECT_EQ(out_.str(), "");

  EXPECT_EQ(Run({"dump", dir_.File("BAD.DAT"), dir_.File("out.txt")}), kExitProblems);
  EXPECT_EQ(err_.str(), expected + "orvq: " + dir_.File("BAD.DAT") + " not dumped: its text form would not build the same file\n");
  EXPECT_EQ(dir_.Listing(), "BAD.DAT ");

  dir_.Write("EMPTY.DAT", "");
  EXPECT_EQ(Run({"check", dir_.File("EMPTY.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), dir_.File("EMPTY.DAT") + ": the file is empty: no records\norvq: " + dir_.File("EMPTY.DAT") +
                            ": 1 problem in 0 records\n");
  EXPECT_EQ(Run({"check", dir_.File("MISSING.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), "orvq: cannot open " + dir_.File("MISSING.DAT") + ": No such file or directory\n");
}

TEST_F(QuestionTool, CommandLineMistakes) {
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"make", "a", "b"}, {"build", "a"}, {"build", "a", "b", "c"}, {"dump"}, {"dump", "a", "b", "c"}, {"check"},
  };
  for (const auto& args : wrong) {
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_NE(err_.str().find("usage: orvq build SOURCE.txt OUT.DAT"), std::string::npos);
  }
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out_.str().find("R: Mercury"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

// Lines that carry content: comments dropped, runs of blank lines made one.
std::string Normalised(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  bool blank = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += '\n';
    blank = false;
    out += line + '\n';
  }
  return out;
}

class SampleQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = ReadWholeFile(ORVQ_SAMPLE_SOURCE);
    const ParsedSource parsed = ParseQuestionSource(source_);
    for (const auto& e : parsed.errors) ADD_FAILURE() << "sample line " << e.line << ": " << e.message;
    records_ = parsed.records;
  }
  std::string source_;
  std::vector<RecordBytes> records_;
};

TEST_F(SampleQuestions, BuildDumpBuildGivesTheSameBytesAndTheSourceBack) {
  ASSERT_GE(records_.size(), 200u);
  const std::string file = JoinRecords(records_);
  EXPECT_TRUE(CheckQuestionFile(file).empty());
  const std::string dumped = FormatQuestionSource(SplitRecords(file), "sample");
  EXPECT_EQ(Normalised(dumped), Normalised(source_));
  const ParsedSource again = ParseQuestionSource(dumped);
  ASSERT_TRUE(again.errors.empty());
  EXPECT_EQ(JoinRecords(again.records), file);
}

TEST_F(SampleQuestions, RightAnswersSpreadEvenlyAndEveryQuestionIsDistinct) {
  ASSERT_FALSE(records_.empty());
  std::array<std::size_t, 4> positions{};
  std::set<std::string> questions;
  std::size_t emptyLineMarks = 0, beyondAscii = 0, twoLines = 0;
  for (const RecordBytes& r : records_) {
    ++positions[r[kRightAnswerOffset] - '1'];
    const std::string question = SlotText(r, 0) + "|" + SlotText(r, 1);
    EXPECT_TRUE(questions.insert(question).second) << "asked twice: " << question;
    std::set<std::string> answers;
    for (std::size_t k = 0; k < kAnswers; ++k) {
      const std::string answer = SlotText(r, kQuestionLines + k);
      EXPECT_FALSE(answer.empty()) << question;
      EXPECT_TRUE(answers.insert(answer).second) << "answer twice in: " << question;
    }
    if (r[1] == kEmptyLineMark || r[62] == kEmptyLineMark) ++emptyLineMarks;
    if (r[62] != kHiddenMark) ++twoLines;
    if (std::any_of(r.begin(), r.end() - 1, [](std::uint8_t b) { return b >= 0x80; })) ++beyondAscii;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_GE(positions[k] * 100, records_.size() * 22) << "answer " << k + 1;
    EXPECT_LE(positions[k] * 100, records_.size() * 28) << "answer " << k + 1;
  }
  EXPECT_GE(emptyLineMarks, 3u);
  EXPECT_GE(beyondAscii, 5u);
  EXPECT_GE(twoLines, 20u);
}

// The real command, as a sysop runs it.
class QuestionToolCommand : public ::testing::Test {
 protected:
  int Orvq(const std::string& args) {
    const std::string command = std::string("'") + ORVQ_EXECUTABLE + "' " + args + " >'" + dir_.File("stdout") +
                                "' 2>'" + dir_.File("stderr") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir_;
};

TEST_F(QuestionToolCommand, BuildsTheRecordsAtTheirOffsets) {
  dir_.Write("q.txt", kSmallSource);
  ASSERT_EQ(Orvq("build '" + dir_.File("q.txt") + "' '" + dir_.File("BWORVAND.DAT") + "'"), 0) << dir_.Read("stderr");
  const std::string file = dir_.Read("BWORVAND.DAT");
  ASSERT_EQ(file.size(), 494u);
  EXPECT_EQ(file.substr(0, 36), "\x23Which planet is nearest to the Sun?");
  EXPECT_EQ(file.substr(61, 2), "\x01\\");
  EXPECT_EQ(file.substr(122, 6), "\x05Venus");
  EXPECT_EQ(file.substr(153, 8), "\x07Mercury");
  EXPECT_EQ(file.substr(184, 5), "\x04Mars");
  EXPECT_EQ(file.substr(215, 6), "\x05" "Earth");
  EXPECT_EQ(file[246], '2');
  EXPECT_EQ(file.substr(247, 2), "\x01;");
  EXPECT_EQ(file.substr(247 + 61, 36), "\x23How many degrees has a right angle?");
  EXPECT_EQ(file.substr(247 + 122, 4), "\x03" "45\xF8");
  EXPECT_EQ(file.substr(247 + 215, 4), "\x03" "90\xF8");
  EXPECT_EQ(file[247 + 246], '4');

  EXPECT_EQ(Orvq("check '" + dir_.File("BWORVAND.DAT") + "'"), 0);
  EXPECT_EQ(Orvq("dump '" + dir_.File("BWORVAND.DAT") + "'"), 0);
  EXPECT_EQ(Normalised(dir_.Read("stdout")), Normalised(kSmallSource));

  dir_.Write("bad.txt", "Q: x\nR: a\nA: b\nA: c\n");
  EXPECT_EQ(Orvq("build '" + dir_.File("bad.txt") + "' '" + dir_.File("BWORVAND.DAT") + "'"), 1);
  EXPECT_EQ(dir_.Read("stderr").rfind(dir_.File("bad.txt") + ":1: a question with 3 answers", 0), 0u);
  EXPECT_EQ(dir_.Read("BWORVAND.DAT"), file);
  EXPECT_EQ(Orvq(""), 2);
}

}  // namespace
