/*
 * Tests the orvq question tool from both sides: in-process, where Run hands arguments and two
 * string streams to RunQuestionTool, and as the real executable, which Orvq starts through the
 * shell. Small source texts go into a temporary directory, are built into 247-byte records,
 * checked and dumped, and the bytes, messages, exit codes and directory listing are compared
 * exactly. QuestionBank adds the list of bundled sources, and BundledBank builds on that list to
 * trace each record of the sample file back to its source, so the base SetUp has to run first.
 * Captured output holds just the latest run, so a test reads it before starting another.
 */
#include "tools/orvq/tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"
#include "tests/support/temp_dir.h"
#include "tools/orvq/interleave.h"
#include "tools/orvq/number_order.h"
#include "tools/orvq/question_file.h"
#include "tools/orvq/question_source.h"

namespace {

using namespace questions;
using testing_support::ReadWholeFile;
using testing_support::SimpleRecord;
using testing_support::SlotText;
using testing_support::TempDir;

// Covers the cases the record layout treats differently: a comment line, a question of one line, a
// question of two Q: lines, and answers with a degree sign, which takes two bytes in UTF-8 but one
// in the record. The right answers stand second and fourth, so the records end in '2' and '4'.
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
  // Empties both streams before the call, so an exact comparison with out_ or err_ sees this run
  // alone. Text needed after a further run must be copied first, as the dump test does with its
  // dumped string. The arguments start at the command word; no program name goes in front.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunQuestionTool(args, out_, err_);
  }
  std::ostringstream out_, err_;
  TempDir dir_;
};

// Follows a source round the whole circle: text to records, records to text, and that text to
// records again. The second file must equal the first byte for byte, which shows that the dump
// loses nothing the records hold.
TEST_F(QuestionTool, BuildCheckAndDumpAGoodSource) {
  dir_.Write("q.txt", kSmallSource);
  ASSERT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("Q.DAT")}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), dir_.File("Q.DAT") + ": 2 questions written\n");
  const std::string file = dir_.Read("Q.DAT");
  ASSERT_EQ(file.size(), 2 * kQuestionRecordSize);

  EXPECT_EQ(Run({"check", dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(out_.str(), dir_.File("Q.DAT") + ": 2 records, no problems\n");

  ASSERT_EQ(Run({"dump", dir_.File("Q.DAT")}), kExitOk);
  const std::string dumped = out_.str();
  // The degree sign is one byte in the record, so finding it here as the two bytes C2 B0 shows
  // that dump converts back to UTF-8.
  EXPECT_NE(dumped.find("Q: ;\nQ: How many degrees has a right angle?\nA: 45\xC2\xB0\n"), std::string::npos);
  ASSERT_EQ(Run({"dump", dir_.File("Q.DAT"), dir_.File("back.txt")}), kExitOk);
  // With a second name the text goes into that file and standard output stays empty; without one,
  // as in the run before, it goes to standard output.
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(dir_.Read("back.txt"), dumped);
  ASSERT_EQ(Run({"build", dir_.File("back.txt"), dir_.File("AGAIN.DAT")}), kExitOk);
  EXPECT_EQ(dir_.Read("AGAIN.DAT"), file);
  // Listing gives the names sorted by byte value, capitals first, with a space after each.
  // Comparing the whole string also catches a file that a command left behind.
  EXPECT_EQ(dir_.Listing(), "AGAIN.DAT Q.DAT back.txt q.txt ");
}

TEST_F(QuestionTool, AFailedBuildLeavesNoFileAndAnOldOneAsItWas) {
  dir_.Write("bad.txt", "Q: costs 5 \xE2\x82\xAC\nR: a\nA: b\nA: c\nA: d\n\nQ: " + std::string(61, 'x') +
                            "\nR: a\nA: b\nA: c\nA: d\n");
  EXPECT_EQ(Run({"build", dir_.File("bad.txt"), dir_.File("NEW.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(),
            dir_.File("bad.txt") +
                ":1: \"\xE2\x82\xAC\" (U+20AC) at column 12 has no form in code page 437; write EUR instead\n" +
                dir_.File("bad.txt") + ":7: the question line is 61 characters long; at most 60 fit\n" +
                "orvq: 2 errors in " + dir_.File("bad.txt") + "; " + dir_.File("NEW.DAT") + " not written\n");
  EXPECT_EQ(dir_.Listing(), "bad.txt ");

  // The same failure with an output file already there: the old records must survive, so errors
  // have to be known before the old file is touched.
  const std::string old = JoinRecords({SimpleRecord()});
  dir_.Write("OLD.DAT", old);
  EXPECT_EQ(Run({"build", dir_.File("bad.txt"), dir_.File("OLD.DAT")}), kExitProblems);
  EXPECT_EQ(dir_.Read("OLD.DAT"), old);
  EXPECT_EQ(dir_.Listing(), "OLD.DAT bad.txt ");
}

TEST_F(QuestionTool, AFailedWriteLeavesNoTemporary) {
  dir_.Write("q.txt", kSmallSource);
  // A directory with something in it stands where the output should go. A file cannot take its
  // place, so the failure comes at the very last step, when the new content is ready and a
  // temporary would be left lying about if it were not removed.
  std::filesystem::create_directory(dir_.File("BUSY.DAT"));
  dir_.Write("BUSY.DAT/inside", "x");
  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("BUSY.DAT")}), kExitProblems);
  // rfind with position 0 tests for a prefix. What follows "replacing it: " is not compared, as
  // that part may differ between systems.
  EXPECT_EQ(err_.str().rfind("orvq: cannot write " + dir_.File("BUSY.DAT") + ": replacing it: ", 0), 0u) << err_.str();
  EXPECT_EQ(dir_.Listing(), "BUSY.DAT q.txt ");

  // Here the directory of the output does not exist, so the write fails earlier than in the case
  // above; the listing must again be unchanged.
  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("nowhere/Q.DAT")}), kExitProblems);
  EXPECT_EQ(dir_.Listing(), "BUSY.DAT q.txt ");
  // Naming a source as the output is a mistake on the command line, hence kExitUsage, while the
  // failed writes above give kExitProblems.
  EXPECT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("q.txt")}), kExitUsage);
  EXPECT_EQ(err_.str(), "orvq: " + dir_.File("q.txt") + " is one of the sources; not overwritten\n");
  EXPECT_EQ(dir_.Read("q.txt"), kSmallSource);
}

TEST_F(QuestionTool, ARebuildReplacesTheFileAndKeepsItsPermissions) {
  dir_.Write("q.txt", kSmallSource);
  dir_.Write("Q.DAT", JoinRecords({SimpleRecord()}));
  // 0640 differs from the modes new files commonly get, so the comparison below would notice a
  // replacement file that came with its own permissions instead of those of the old one.
  ASSERT_EQ(::chmod(dir_.File("Q.DAT").c_str(), 0640), 0);
  ASSERT_EQ(Run({"build", dir_.File("q.txt"), dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(dir_.Read("Q.DAT").size(), 2 * kQuestionRecordSize);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("Q.DAT").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permission bits
  // with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(QuestionTool, CheckAndDumpReportEveryProblemWithItsRecord) {
  // Three good records, then one fault of each kind. Index 246 is the last byte of a record and
  // holds the right answer as a digit; index 122 is the length byte of answer 1, whose text has
  // room for 30. The two bytes "xy" make a fourth, partial record.
  std::vector<RecordBytes> records(3, testing_support::SimpleRecord());
  records[1][246] = '7';
  records[2][122] = 31;
  dir_.Write("BAD.DAT", JoinRecords(records) + "xy");
  // Messages count records from 1 but give the offset of the record's start from 0: record 2 is at
  // 247, record 3 at 2 * 247 = 494 and the tail at 3 * 247 = 741. They come in file order.
  const std::string expected =
      dir_.File("BAD.DAT") + ": record 2 at byte 247: right answer byte is 0x37 \"7\", not \"1\" to \"4\"\n" +
      dir_.File("BAD.DAT") + ": record 3 at byte 494: answer 1: length byte 31 is over 30\n" + dir_.File("BAD.DAT") +
      ": record 4 at byte 741: partial record of 2 bytes at the end of the file (the door never reads it)\n";
  EXPECT_EQ(Run({"check", dir_.File("BAD.DAT")}), kExitProblems);
  // The partial record counts as a problem but not as a record, hence 3 problems in 3 records.
  EXPECT_EQ(err_.str(), expected + "orvq: " + dir_.File("BAD.DAT") + ": 3 problems in 3 records\n");
  EXPECT_EQ(out_.str(), "");

  // dump reports the same problems as check and then refuses, and out.txt must not appear in the
  // listing.
  EXPECT_EQ(Run({"dump", dir_.File("BAD.DAT"), dir_.File("out.txt")}), kExitProblems);
  EXPECT_EQ(err_.str(),
            expected + "orvq: " + dir_.File("BAD.DAT") + " not dumped: its text form would not build the same file\n");
  EXPECT_EQ(dir_.Listing(), "BAD.DAT ");

  // An empty file is a problem of its own, though it has no record to blame: 1 problem in 0
  // records.
  dir_.Write("EMPTY.DAT", "");
  EXPECT_EQ(Run({"check", dir_.File("EMPTY.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), dir_.File("EMPTY.DAT") + ": the file is empty: no records\norvq: " + dir_.File("EMPTY.DAT") +
                            ": 1 problem in 0 records\n");
  EXPECT_EQ(Run({"check", dir_.File("MISSING.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), "orvq: cannot open " + dir_.File("MISSING.DAT") + ": No such file or directory\n");
}

TEST_F(QuestionTool, CommandLineMistakes) {
  // Each entry has an unknown word, an unknown option or the wrong number of names. In {"build",
  // "--interleave", "a"} the option does not count as a name, so there is one name where build
  // needs at least a source and an output.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"make", "a", "b"},
      {"build"},
      {"build", "a"},
      {"build", "--interleave", "a"},
      {"build", "--shuffle", "a", "b"},
      {"dump"},
      {"dump", "a", "b", "c"},
      {"check"},
  };
  for (const auto& args : wrong) {
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_NE(err_.str().find("usage: orvq build [--interleave] SOURCE.txt... OUT.DAT"), std::string::npos);
  }
  // Asked for, the help is a success and goes to standard output; after a mistake the usage text
  // goes to the error stream instead.
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out_.str().find("R: Mercury"), std::string::npos);
  EXPECT_NE(out_.str().find("nearly the same question"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

// Three small sources of a bank, each its own category.
const std::string kPlanets =
    "Q: Which planet is nearest to the Sun?\nA: Venus\nR: Mercury\nA: Mars\nA: Earth\n\n"
    "Q: Which planet has the Great Red Spot?\nR: Jupiter\nA: Saturn\nA: Uranus\nA: Neptune\n";
const std::string kRivers = "# rivers\nQ: Which river flows through Cairo?\nA: Danube\nA: Amazon\nA: Volga\nR: Nile\n";
// Asks the first question of kPlanets with the words in another order and other wrong answers, so
// it is no exact copy but close enough to draw the warning about nearly the same question.
const std::string kMine = "Q: Which is the nearest planet to the Sun?\nA: Pluto\nA: Ceres\nR: Mercury\nA: Eris\n";

TEST_F(QuestionTool, BuildTakesSeveralSourcesInTheOrderGiven) {
  dir_.Write("planets.txt", kPlanets);
  dir_.Write("rivers.txt", kRivers);
  ASSERT_EQ(Run({"build", dir_.File("planets.txt"), dir_.File("rivers.txt"), dir_.File("Q.DAT")}), kExitOk)
      << err_.str();
  EXPECT_EQ(out_.str(), dir_.File("Q.DAT") + ": 3 questions written\n");
  EXPECT_EQ(err_.str(), "");
  std::vector<RecordBytes> records = SplitRecords(dir_.Read("Q.DAT"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(SlotText(records[0], 0), "Which planet is nearest to the Sun?");
  EXPECT_EQ(SlotText(records[1], 0), "Which planet has the Great Red Spot?");
  EXPECT_EQ(SlotText(records[2], 0), "Which river flows through Cairo?");

  // The same two sources the other way round: the river question moves from last to first, so the
  // order comes from the command line and not from the names.
  ASSERT_EQ(Run({"build", dir_.File("rivers.txt"), dir_.File("planets.txt"), dir_.File("Q.DAT")}), kExitOk)
      << err_.str();
  records = SplitRecords(dir_.Read("Q.DAT"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(SlotText(records[0], 0), "Which river flows through Cairo?");
  EXPECT_EQ(SlotText(records[2], 0), "Which planet has the Great Red Spot?");

  // In turns.
  dir_.Write("rivers.txt", kRivers + "\nQ: Which river flows through Vienna?\nR: Danube\nA: Rhine\nA: Elbe\nA: Oder\n");
  ASSERT_EQ(Run({"build", "--interleave", dir_.File("planets.txt"), dir_.File("rivers.txt"), dir_.File("Q.DAT")}),
            kExitOk)
      << err_.str();
  records = SplitRecords(dir_.Read("Q.DAT"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(SlotText(records[0], 0), "Which planet is nearest to the Sun?");
  EXPECT_EQ(SlotText(records[1], 0), "Which river flows through Cairo?");
  EXPECT_EQ(SlotText(records[2], 0), "Which planet has the Great Red Spot?");
  EXPECT_EQ(SlotText(records[3], 0), "Which river flows through Vienna?");

  // Dumped as one text, the bank builds the same bytes again.
  ASSERT_EQ(Run({"dump", dir_.File("Q.DAT"), dir_.File("all.txt")}), kExitOk);
  ASSERT_EQ(Run({"build", dir_.File("all.txt"), dir_.File("AGAIN.DAT")}), kExitOk);
  EXPECT_EQ(dir_.Read("AGAIN.DAT"), dir_.Read("Q.DAT"));
}

TEST_F(QuestionTool, AQuestionAskedInTwoSourcesIsToldByBuildAndCheck) {
  dir_.Write("planets.txt", kPlanets);
  dir_.Write("mine.txt", kMine);
  // The warning stands at the later of the two places and points back to the earlier one, each as
  // file and line. It does not change the exit code, and all three questions are written.
  const std::string warning =
      dir_.File("mine.txt") + ":1: warning: nearly the same question as " + dir_.File("planets.txt") + ":1\n";
  ASSERT_EQ(Run({"build", dir_.File("planets.txt"), dir_.File("mine.txt"), dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(err_.str(), warning);
  EXPECT_EQ(dir_.Read("Q.DAT").size(), 3 * kQuestionRecordSize);

  ASSERT_EQ(Run({"check", dir_.File("planets.txt"), dir_.File("mine.txt")}), kExitOk);
  EXPECT_EQ(err_.str(), warning);
  EXPECT_EQ(out_.str(), dir_.File("planets.txt") + ": 2 questions, none hard, no errors, no warnings\n" +
                            dir_.File("mine.txt") + ": 1 question, none hard, no errors, 1 warning\n" +
                            "all 2 sources: 3 questions, none hard\n");
  // Each alone is clean; build warns only of questions asked twice, not of what an editor would say.
  ASSERT_EQ(Run({"check", dir_.File("mine.txt")}), kExitOk);
  EXPECT_EQ(err_.str(), "");
  // The right answer is much the longest, 14 characters against 8 at most for the others. build
  // must stay silent about it.
  dir_.Write("long.txt", "Q: Which gas do plants take in?\nA: Oxygen\nA: Nitrogen\nR: Carbon dioxide\nA: Hydrogen\n");
  ASSERT_EQ(Run({"build", dir_.File("long.txt"), dir_.File("Q.DAT")}), kExitOk);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(QuestionTool, OneFaultySourceAndNothingIsWritten) {
  dir_.Write("planets.txt", kPlanets);
  dir_.Write("bad.txt", "Q: Which river?\nR: Nile\nA: Volga\n");
  dir_.Write("worse.txt", "Q: x\nR: a\nA: b\nA: c\nA: d\nA: e\n");
  const std::string old = JoinRecords({SimpleRecord()});
  dir_.Write("Q.DAT", old);
  EXPECT_EQ(Run({"build", dir_.File("planets.txt"), dir_.File("bad.txt"), dir_.File("Q.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), dir_.File("bad.txt") + ":1: a question with 2 answers; it needs four (A: or R: lines)\n" +
                            "orvq: 1 error in " + dir_.File("bad.txt") + "; " + dir_.File("Q.DAT") + " not written\n");
  // The sound source lies between two faulty ones, so the errors of both show that build reads on
  // to the last source before it gives up. The closing line names the source if one is at fault
  // and gives a count if there are several.
  EXPECT_EQ(Run({"build", dir_.File("worse.txt"), dir_.File("planets.txt"), dir_.File("bad.txt"), dir_.File("Q.DAT")}),
            kExitProblems);
  EXPECT_EQ(err_.str(), dir_.File("worse.txt") + ":6: a fifth answer; a question has four\n" + dir_.File("bad.txt") +
                            ":1: a question with 2 answers; it needs four (A: or R: lines)\n" +
                            "orvq: 2 errors in 2 sources; " + dir_.File("Q.DAT") + " not written\n");
  // A source that cannot be opened counts as one error, in the same closing line as a faulty text.
  EXPECT_EQ(Run({"build", dir_.File("planets.txt"), dir_.File("missing.txt"), dir_.File("Q.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), "orvq: cannot open " + dir_.File("missing.txt") + ": No such file or directory\n" +
                            "orvq: 1 error in " + dir_.File("missing.txt") + "; " + dir_.File("Q.DAT") +
                            " not written\n");
  EXPECT_EQ(dir_.Read("Q.DAT"), old);
  EXPECT_EQ(dir_.Listing(), "Q.DAT bad.txt planets.txt worse.txt ");
}

TEST_F(QuestionTool, WhatIsNoSourceIsSaidSo) {
  dir_.Write("planets.txt", kPlanets);
  const std::string questionFile = JoinRecords({testing_support::SimpleRecord()});
  dir_.Write("BWORVAND.DAT", questionFile);
  dir_.Write("questions", questionFile);  // a question file by its bytes, whatever its name
  // One whole record and two stray bytes: still recognised as a question file, so the complaint is
  // about its kind and not about bad text.
  dir_.Write("DAMAGED.DAT", questionFile + "xy");
  // The explicit lengths here and on the next file are needed because the literals hold zero
  // bytes, at which a string made from a plain char pointer would end.
  dir_.Write("picture.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
  // The same kind of text as "Q: x" but in UTF-16, with FF FE in front. It holds zero bytes like
  // the picture, yet must get the advice about saving as UTF-8, so the byte order mark has to be
  // looked at before the zero bytes.
  dir_.Write("notepad.txt", std::string("\xFF\xFEQ\0:\0 \0x\0\n\0", 12));
  const std::pair<const char*, std::string> cases[] = {
      {"BWORVAND.DAT",
       " is a question file, not a source; give its text (orvq dump " + dir_.File("BWORVAND.DAT") + ") instead"},
      {"questions",
       " is a question file, not a source; give its text (orvq dump " + dir_.File("questions") + ") instead"},
      {"DAMAGED.DAT",
       " is a question file, not a source; give its text (orvq dump " + dir_.File("DAMAGED.DAT") + ") instead"},
      {"picture.png", " is not text (it holds a zero byte); a source is UTF-8 text"},
      {"notepad.txt", " is UTF-16 text; a source is UTF-8 (save it so from the editor)"},
  };
  for (const auto& [name, complaint] : cases) {
    EXPECT_EQ(Run({"build", dir_.File("planets.txt"), dir_.File(name), dir_.File("Q.DAT")}), kExitProblems) << name;
    EXPECT_EQ(err_.str(), "orvq: " + dir_.File(name) + complaint + "\norvq: 1 error in " + dir_.File(name) + "; " +
                              dir_.File("Q.DAT") + " not written\n");
  }
  // check takes question files and sources alike, each for what it is.
  EXPECT_EQ(Run({"check", dir_.File("BWORVAND.DAT"), dir_.File("planets.txt"), dir_.File("questions")}), kExitOk)
      << err_.str();
  EXPECT_EQ(out_.str(), dir_.File("BWORVAND.DAT") + ": 1 record, no problems\n" + dir_.File("planets.txt") +
                            ": 2 questions, none hard, no errors, no warnings\n" + dir_.File("questions") +
                            ": 1 record, no problems\n");
  EXPECT_EQ(Run({"check", dir_.File("planets.txt"), dir_.File("DAMAGED.DAT")}), kExitProblems);
  EXPECT_NE(err_.str().find(dir_.File("DAMAGED.DAT") + ": record 2 at byte 247: partial record"), std::string::npos);
  EXPECT_EQ(Run({"check", dir_.File("notepad.txt")}), kExitProblems);
  EXPECT_EQ(err_.str(),
            "orvq: " + dir_.File("notepad.txt") + " is UTF-16 text; a source is UTF-8 (save it so from the editor)\n");

  // The name given twice is the sole complaint, although BWORVAND.DAT is no source for build and
  // OUT.DAT does not exist for check. The names are therefore compared before any file's content
  // is judged.
  for (const char* command : {"build", "check"}) {
    EXPECT_EQ(Run({command, dir_.File("planets.txt"), dir_.File("BWORVAND.DAT"), dir_.File("planets.txt"),
                   dir_.File("OUT.DAT")}),
              kExitProblems);
    EXPECT_EQ(err_.str(), "orvq: " + dir_.File("planets.txt") + " is given twice\n");
  }
}

// The last name given to build is the file it writes: one that is a source,
// or any other text, is a slip of the command line, and is never written over.
TEST_F(QuestionTool, BuildNeverWritesOverASourceWhateverItsName) {
  // The files differ in how they could be known as text: by an ending, by their content alone, or
  // by neither in a plain way. The table below pairs each name with the reason build must give for
  // refusing it.
  dir_.Write("board.q", kPlanets);
  dir_.Write("extra.q", kRivers);
  dir_.Write("EXTRA", kRivers);
  dir_.Write("notes", "call the sysop on Tuesday\n");
  dir_.Write("dos.txt", "Q: Z\x81rich?\r\nR: a\r\nA: b\r\nA: c\r\nA: d\r\n\x1A");
  dir_.Write("notepad.q", std::string("\xFF\xFEQ\0:\0 \0x\0\n\0", 12));
  const std::string questionFile = JoinRecords({SimpleRecord()});
  dir_.Write("OLD.DAT", questionFile);
  const std::string readsAsText =
      " holds text (it reads as a question source); the last name given to build is the "
      "question file it writes, and build never writes over text\n";
  // EXTRA.TXT does not exist, so its name alone must be enough to refuse it, and the capitals must
  // not matter. notes holds no valid question and is refused all the same, as any text is.
  const std::pair<const char*, std::string> refused[] = {
      {"extra.q", readsAsText},
      {"EXTRA", readsAsText},
      {"notes", readsAsText},
      {"notepad.q", readsAsText},
      {"dos.txt", " is named like a source; the last name given to build is the question file it writes\n"},
      {"EXTRA.TXT", " is named like a source; the last name given to build is the question file it writes\n"},
      {"board.q", " is one of the sources; not overwritten\n"},
  };
  for (const auto& [name, complaint] : refused) {
    // A name without a file gives an empty string here, and the comparison after the run is then
    // skipped.
    const std::string before = std::filesystem::exists(dir_.File(name)) ? dir_.Read(name) : "";
    EXPECT_EQ(Run({"build", dir_.File("board.q"), dir_.File(name)}), kExitUsage) << name;
    EXPECT_EQ(err_.str(), "orvq: " + dir_.File(name) + complaint) << name;
    EXPECT_EQ(out_.str(), "");
    if (!before.empty()) {
      EXPECT_EQ(dir_.Read(name), before) << name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("EXTRA.TXT")));
  // OLD.DAT would be allowed as an output, but here it is also given as a source. The clash of
  // names is reported first, as a usage mistake, before the complaint that a question file is not
  // a source.
  EXPECT_EQ(Run({"build", dir_.File("OLD.DAT"), dir_.File("board.q"), dir_.File("OLD.DAT")}), kExitUsage);
  EXPECT_EQ(err_.str(), "orvq: " + dir_.File("OLD.DAT") + " is one of the sources; not overwritten\n");

  // A question file, an empty file, a new name: build writes them.
  dir_.Write("EMPTY", "");
  // new.q is accepted although board.q is a source: the ending .q does not make a name look like a
  // source, and there is no content to object to.
  for (const char* name : {"OLD.DAT", "EMPTY", "new.q", "NEW"}) {
    ASSERT_EQ(Run({"build", dir_.File("board.q"), dir_.File(name)}), kExitOk) << name << err_.str();
    EXPECT_EQ(dir_.Read(name).size(), 2 * kQuestionRecordSize) << name;
  }
}

TEST_F(QuestionTool, MoreQuestionsInAllThanTheDoorCanNumber) {
  // Each source gets 32768 / 2 + 1 = 16385 questions, and two.txt one more. Either is well within
  // the limit by itself; together they are 16385 + 16386 = 32771, so only a count over the whole
  // build can find the excess.
  const auto half = [](const std::string& kind) {
    std::string source;
    for (std::size_t i = 0; i < kMaxQuestionRecords / 2 + 1; ++i) {
      source += "Q: " + kind + " question " + std::to_string(i) + "?\nR: " + kind + std::to_string(i) +
                "\nA: b\nA: c\nA: d\n\n";
    }
    return source;
  };
  dir_.Write("one.txt", half("first"));
  dir_.Write("two.txt", "Q: One more?\nR: a\nA: b\nA: c\nA: d\n\n" + half("second"));
  EXPECT_EQ(Run({"build", dir_.File("one.txt"), dir_.File("two.txt"), dir_.File("Q.DAT")}), kExitProblems);
  EXPECT_EQ(err_.str(), "orvq: 32771 questions in all, more than the door can number (32768); " + dir_.File("Q.DAT") +
                            " not written\n");
  EXPECT_EQ(dir_.Listing(), "one.txt two.txt ");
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

// The bundled bank: every category source, in the order the build takes them.
class QuestionBank : public QuestionTool {
 protected:
  // Splits the list at each '|'. The last name has no bar after it: find gives npos, which min
  // turns into the size, and pos then steps past the size and ends the loop. For "a|b" the cuts
  // are at 1 and 3, giving "a" and "b".
  void SetUp() override {
    QuestionTool::SetUp();
    const std::string list = ORVQ_QUESTION_BANK;
    for (std::size_t pos = 0; pos <= list.size();) {
      const std::size_t end = std::min(list.find('|', pos), list.size());
      sources_.push_back(list.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  // `command` on every source of the bank, then the `last` names.
  int RunOnBank(const std::string& command, const std::vector<std::string>& last = {}) {
    std::vector<std::string> args = {command};
    args.insert(args.end(), sources_.begin(), sources_.end());
    args.insert(args.end(), last.begin(), last.end());
    return Run(args);
  }
  std::vector<std::string> sources_;
};

TEST_F(QuestionBank, BuildsTheSampleFileAndChecksWithoutAWarning) {
  ASSERT_FALSE(sources_.empty());
  ASSERT_EQ(RunOnBank("build", {"--interleave", dir_.File("BANK.DAT")}), kExitOk) << err_.str();
  EXPECT_EQ(err_.str(), "");
  const std::string file = dir_.Read("BANK.DAT");
  EXPECT_GE(file.size(), 200 * kQuestionRecordSize);
  // The build makes its sample file separately, so equality here ties that file to the current
  // sources and to the order in the list.
  EXPECT_EQ(file, ReadWholeFile(ORVANDIQ_SAMPLE_QUESTION_FILE))
      << "the build's sample file is not the whole bank interleaved";
  EXPECT_TRUE(CheckQuestionFile(file).empty());

  EXPECT_EQ(RunOnBank("check"), kExitOk);
  EXPECT_EQ(err_.str(), "") << "the bank draws warnings";
  // Each source's count, and the bank's with its share of hard questions.
  std::size_t questions = 0;
  for (const std::string& source : sources_) {
    // Counts the questions by parsing the source directly, independent of the numbers check
    // prints. The sum must also account for every byte of the built file.
    const std::size_t n = ParseQuestionSource(ReadWholeFile(source)).records.size();
    EXPECT_NE(out_.str().find(source + ": " + std::to_string(n) + " questions, "), std::string::npos) << source;
    questions += n;
  }
  EXPECT_EQ(questions * kQuestionRecordSize, file.size());
  const std::string bankLine =
      "all " + std::to_string(sources_.size()) + " sources: " + std::to_string(questions) + " questions, ";
  EXPECT_NE(out_.str().find(bankLine), std::string::npos) << out_.str();
}

// The same sources give the same file, wherever they lie and whatever their names.
TEST_F(QuestionBank, AnInterleavedBuildIsTheSameEveryTime) {
  ASSERT_EQ(RunOnBank("build", {"--interleave", dir_.File("ONE.DAT")}), kExitOk) << err_.str();
  std::vector<std::string> args = {"build", "--interleave"};
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    // The copies have new names and another directory but keep the order of the sources. A mix
    // that depended on the paths would give a different second file.
    const std::string copy = "category-" + std::to_string(i) + ".q";
    dir_.Write(copy, ReadWholeFile(sources_[i]));
    args.push_back(dir_.File(copy));
  }
  args.push_back(dir_.File("TWO.DAT"));
  ASSERT_EQ(Run(args), kExitOk) << err_.str();
  // Compared with == so that a failure does not print two whole binary files.
  EXPECT_TRUE(dir_.Read("ONE.DAT") == dir_.Read("TWO.DAT"));
}

// The bundled file as the door reads it: from a random record on, wrapping
// at the end.  Each record is traced back to its source by its bytes.
class BundledBank : public QuestionBank {
 protected:
  // Maps each record's bytes to the index of its source, then looks up the sample file's records
  // in file order, so categories_[i] belongs to records_[i]. emplace keeps the first source if a
  // record occurs twice; the closing size check would then fail, as the map would be smaller than
  // the file. A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override {
    QuestionBank::SetUp();
    std::map<RecordBytes, std::size_t> categoryOf;
    for (std::size_t c = 0; c < sources_.size(); ++c) {
      for (const RecordBytes& r : ParseQuestionSource(ReadWholeFile(sources_[c])).records) categoryOf.emplace(r, c);
    }
    records_ = SplitRecords(ReadWholeFile(ORVANDIQ_SAMPLE_QUESTION_FILE));
    for (const RecordBytes& r : records_) {
      const auto found = categoryOf.find(r);
      ASSERT_NE(found, categoryOf.end()) << "a record of the bundled file is in no source: " << SlotText(r, 0);
      categories_.push_back(found->second);
    }
    ASSERT_EQ(records_.size(), categoryOf.size());
  }
  // The fewest categories a game of `length` questions meets, from any start.
  std::size_t FewestCategories(std::size_t length) const {
    std::size_t fewest = sources_.size();
    for (std::size_t start = 0; start < records_.size(); ++start) {
      std::set<std::size_t> met;
      for (std::size_t k = 0; k < length; ++k) met.insert(categories_[(start + k) % records_.size()]);
      fewest = std::min(fewest, met.size());
    }
    return fewest;
  }
  // Records apart, reading round the end.
  std::size_t Apart(std::size_t a, std::size_t b) const {
    const std::size_t d = a > b ? a - b : b - a;
    return std::min(d, records_.size() - d);
  }
  // The records any of whose texts holds `word`.
  std::vector<std::size_t> Holding(const std::string& word) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      for (std::size_t slot = 0; slot < kSlots.size(); ++slot) {
        if (SlotText(records_[i], slot).find(word) == std::string::npos) continue;
        found.push_back(i);
        break;
      }
    }
    return found;
  }
  std::vector<RecordBytes> records_;
  std::vector<std::size_t> categories_;
};

TEST_F(BundledBank, EveryGameRangesOverTheCategories) {
  ASSERT_GE(sources_.size(), 8u);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // The modulo also compares the last record with the first, which a game meets one after the
    // other when it wraps.
    EXPECT_NE(categories_[i], categories_[(i + 1) % records_.size()]) << "records " << i + 1 << " and " << i + 2;
  }
  EXPECT_GE(FewestCategories(20), 8u) << "a 20-question game";
  EXPECT_GE(FewestCategories(30), 8u) << "a 30-question game";
}

TEST_F(BundledBank, QuestionsThatGiveEachOtherAwayStandApart) {
  // Both words must occur somewhere, or the check would pass with nothing to compare once a
  // question is reworded. A failed ASSERT leaves just this lambda, so the next pair of words is
  // still tried.
  const auto expectApart = [&](const std::string& one, const std::string& other) {
    const std::vector<std::size_t> ones = Holding(one), others = Holding(other);
    ASSERT_FALSE(ones.empty()) << one;
    ASSERT_FALSE(others.empty()) << other;
    for (std::size_t a : ones) {
      for (std::size_t b : others) {
        // A record that holds both words is no pair, and its distance of 0 would fail the check.
        if (a == b) continue;
        EXPECT_GE(Apart(a, b), kKeepApart) << SlotText(records_[a], 0) << " / " << SlotText(records_[b], 0);
      }
    }
  };
  // "ricket" finds the word with a small or a capital C.
  expectApart("googly", "ricket");
  expectApart("Amiga", "Commodore");
  // Questions with the same right answer (a number under 100 aside).
  std::map<std::string, std::vector<std::size_t>> byAnswer;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Slots 0 and 1 are the two question lines and the answers follow, so the digit '1' leads to
    // slot 2 and '4' to slot 5.
    const std::string answer = SlotText(records_[i], 1 + (records_[i][kRightAnswerOffset] - '0'));
    // Leaves out answers of one or two digits, such as 7 or 45, which unrelated questions may well
    // share. 100 is kept for its length, and a two-letter word for not being digits.
    if (answer.size() > 2 || answer.find_first_not_of("0123456789") != std::string::npos) byAnswer[answer].push_back(i);
  }
  for (const auto& [answer, group] : byAnswer) {
    for (std::size_t a = 0; a < group.size(); ++a) {
      for (std::size_t b = a + 1; b < group.size(); ++b) EXPECT_GE(Apart(group[a], group[b]), kKeepApart) << answer;
    }
  }
}

// No source of the bank lets a player win by always picking the middle of
// four numbers in order, and nor does the bank as a whole.
TEST_F(QuestionBank, OrderedNumberAnswersDoNotLean) {
  // Adds up the counts of the sources by place, so that a lean too small to show in one source can
  // still be found in the bank as a whole.
  PlaceCounts bank{};
  for (const std::string& source : sources_) {
    const PlaceCounts counts = OrderedNumberPlaces(ParseQuestionSource(ReadWholeFile(source)).records);
    const std::optional<std::string> lean = OrderLean(counts);
    // The streamed message is evaluated only if the expectation fails, that is when lean holds a
    // value, so the dereference is valid there.
    EXPECT_FALSE(lean) << source << ": " << *lean;
    for (std::size_t k = 0; k < kAnswerCount; ++k) bank[k] += counts[k];
  }
  const std::size_t n = bank[0] + bank[1] + bank[2] + bank[3];
  // Makes sure there are enough questions of this kind for the shares below to mean something.
  EXPECT_GE(n, 50u);
  EXPECT_FALSE(OrderLean(bank)) << *OrderLean(bank);
  // At each end about as often as in the middle: at least 40 % at the ends.
  EXPECT_GE((bank[0] + bank[3]) * 10, n * 4) << bank[0] << " " << bank[1] << " " << bank[2] << " " << bank[3];
}

TEST_F(QuestionBank, DumpThenBuildGivesTheSameBytesAndTheSourcesBack) {
  // Built without --interleave, so the records keep the order of the sources and the dump can be
  // compared with the sources simply joined together.
  ASSERT_EQ(RunOnBank("build", {dir_.File("BANK.DAT")}), kExitOk) << err_.str();
  ASSERT_EQ(Run({"dump", dir_.File("BANK.DAT"), dir_.File("bank.txt")}), kExitOk) << err_.str();
  ASSERT_EQ(Run({"build", dir_.File("bank.txt"), dir_.File("AGAIN.DAT")}), kExitOk) << err_.str();
  EXPECT_EQ(dir_.Read("AGAIN.DAT"), dir_.Read("BANK.DAT"));
  std::string sources;
  // The added newline gives a blank line between two sources; Normalised later cuts any surplus.
  for (const std::string& source : sources_) sources += ReadWholeFile(source) + "\n";
  EXPECT_EQ(Normalised(dir_.Read("bank.txt")), Normalised(sources));
}

TEST_F(QuestionBank, RightAnswersSpreadEvenlyAndTheDoorsMarksAreUsed) {
  ASSERT_EQ(RunOnBank("build", {dir_.File("BANK.DAT")}), kExitOk) << err_.str();
  const std::vector<RecordBytes> records = SplitRecords(dir_.Read("BANK.DAT"));
  ASSERT_FALSE(records.empty());
  std::array<std::size_t, 4> positions{};
  std::size_t emptyLineMarks = 0, beyondAscii = 0, twoLines = 0;
  for (const RecordBytes& r : records) {
    // Turns the digits '1' to '4' into the indexes 0 to 3.
    ++positions[r[kRightAnswerOffset] - '1'];
    // Bytes 1 and 62 are the first characters of the two question lines, right after their length
    // bytes at 0 and 61.
    if (r[1] == kEmptyLineMark || r[62] == kEmptyLineMark) ++emptyLineMarks;
    if (r[62] != kHiddenLineMark) ++twoLines;
    // The range stops before the last byte, the digit of the right answer. Values from 0x80 up are
    // the characters code page 437 has beyond ASCII.
    if (std::any_of(r.begin(), r.end() - 1, [](std::uint8_t b) { return b >= 0x80; })) ++beyondAscii;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    // An even spread would be 25 % for each place; 22 to 28 % is allowed. With 200 records that is
    // 44 to 56 right answers per place.
    EXPECT_GE(positions[k] * 100, records.size() * 22) << "answer " << k + 1;
    EXPECT_LE(positions[k] * 100, records.size() * 28) << "answer " << k + 1;
  }
  EXPECT_GE(emptyLineMarks, 3u);
  EXPECT_GE(beyondAscii, 5u);
  EXPECT_GE(twoLines, 20u);
}

// The real command, as a sysop runs it.
class QuestionToolCommand : public ::testing::Test {
 protected:
  // Runs the executable through the shell and returns its exit code, or -1 if it did not exit
  // normally, for example when a signal ended it. The caller must put quotes round file names in
  // `args`. Both outputs land in files in dir_ that the next call overwrites, so they have to be
  // read before it.
  int Orvq(const std::string& args) {
    const std::string command = std::string("'") + ORVQ_EXECUTABLE + "' " + args + " >'" + dir_.File("stdout") +
                                "' 2>'" + dir_.File("stderr") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir_;
};

// A source a DOS editor saved: check says what it looks like and the command
// that converts it, and that command, run as written, gives a source that builds.
TEST_F(QuestionToolCommand, AnEightBitSourceIsToldHowToConvertIt) {
  // The file name has a space, so the advised command works only if it quotes the names. Two lines
  // hold bytes that are not UTF-8, 0x81 in the second and 0x99 in the fourth, and the file has the
  // CR LF line ends and the closing 0x1A of DOS texts.
  dir_.Write("dos quiz.txt",
             "# Orte\r\nQ: Wo liegt Z\x81rich?\r\nR: In der Schweiz\r\nA: In \x99sterreich\r\n"
             "A: In Deutschland\r\nA: In Italien\r\n\x1A");
  const std::string source = dir_.File("dos quiz.txt");
  ASSERT_EQ(Orvq("check '" + source + "'"), 1);
  const std::string said = dir_.Read("stderr");
  const std::string advice = "convert the file with ";
  const std::size_t at = said.find(advice);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.substr(0, at), source +
                                    ":2: byte 0x81 at column 14 is not UTF-8: the file looks like code page 437, "
                                    "where it is \"\xC3\xBC\"; ");
  // Cuts out the text between the advice and the remark about further lines. If that remark were
  // absent, substr would run to the end of the message and the comparison below would fail.
  const std::string command =
      said.substr(at + advice.size(), said.find(" (here and on 1 more line)\n") - at - advice.size());
  EXPECT_EQ(command, "iconv -f CP437 -t UTF-8 '" + source + "' > '" + dir_.File("dos quiz-utf8.txt") + "'");
  // Runs the advice exactly as printed, which needs iconv on the machine running the tests.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(Orvq("check '" + dir_.File("dos quiz-utf8.txt") + "'"), 0) << dir_.Read("stderr");
  EXPECT_NE(dir_.Read("dos quiz-utf8.txt").find("Z\xC3\xBCrich"), std::string::npos);
}

// Pins the layout with literal numbers instead of the header's constants, so a change to those
// constants cannot pass unnoticed. Each text starts with its length byte: the question lines at 0
// and 61, the answers at 122, 153, 184 and 215, the right answer's digit at 246.
TEST_F(QuestionToolCommand, BuildsTheRecordsAtTheirOffsets) {
  dir_.Write("q.txt", kSmallSource);
  ASSERT_EQ(Orvq("build '" + dir_.File("q.txt") + "' '" + dir_.File("BWORVAND.DAT") + "'"), 0) << dir_.Read("stderr");
  const std::string file = dir_.Read("BWORVAND.DAT");
  ASSERT_EQ(file.size(), 494u);
  // 0x23 is 35, the length of the question, so 36 bytes are compared.
  EXPECT_EQ(file.substr(0, 36), "\x23Which planet is nearest to the Sun?");
  // A question with one line still fills the second line's field, with a single backslash of
  // length 1.
  EXPECT_EQ(file.substr(61, 2), "\x01\\");
  EXPECT_EQ(file.substr(122, 6), "\x05Venus");
  EXPECT_EQ(file.substr(153, 8), "\x07Mercury");
  EXPECT_EQ(file.substr(184, 5), "\x04Mars");
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the escape. The same holds for the digits after "\x03" below.
  EXPECT_EQ(file.substr(215, 6),
            "\x05"
            "Earth");
  EXPECT_EQ(file[246], '2');
  EXPECT_EQ(file.substr(247, 2), "\x01;");
  EXPECT_EQ(file.substr(247 + 61, 36), "\x23How many degrees has a right angle?");
  // The length is 3 although the source text has four bytes: the degree sign has become the single
  // byte 0xF8 of code page 437.
  EXPECT_EQ(file.substr(247 + 122, 4),
            "\x03"
            "45\xF8");
  EXPECT_EQ(file.substr(247 + 215, 4),
            "\x03"
            "90\xF8");
  EXPECT_EQ(file[247 + 246], '4');

  EXPECT_EQ(Orvq("check '" + dir_.File("BWORVAND.DAT") + "'"), 0);
  EXPECT_EQ(Orvq("dump '" + dir_.File("BWORVAND.DAT") + "'"), 0);
  EXPECT_EQ(Normalised(dir_.Read("stdout")), Normalised(kSmallSource));

  dir_.Write("bad.txt", "Q: x\nR: a\nA: b\nA: c\n");
  // The exit codes as a shell sees them: 0 for success, 1 for problems in the input, and 2, at the
  // end of this test, for a wrong command line.
  EXPECT_EQ(Orvq("build '" + dir_.File("bad.txt") + "' '" + dir_.File("BWORVAND.DAT") + "'"), 1);
  EXPECT_EQ(dir_.Read("stderr").rfind(dir_.File("bad.txt") + ":1: a question with 3 answers", 0), 0u);
  EXPECT_EQ(dir_.Read("BWORVAND.DAT"), file);
  EXPECT_EQ(Orvq(""), 2);
}

}  // namespace
