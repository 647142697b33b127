/*
 * Checks how a question file is validated, using files built in memory. Records are made whole,
 * then spoiled through SetSlot or by writing single bytes, joined into one string and given to
 * CheckQuestionFile, which returns its problems in file order. A problem carries a record number
 * counted from 1, or 0 when it concerns the file as a whole, and the tests compare the exact
 * message. The byte offsets used here depend on the fixed layout of a record.
 */
#include "tools/orvq/question_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"

namespace {

using namespace questions;
using testing_support::SetSlot;
using testing_support::SimpleRecord;

// Gives the marks '1' to '4' to the records in turn, so the fifth has '1' again.
std::string ValidFile(std::size_t records) {
  std::vector<RecordBytes> r;
  for (std::size_t i = 0; i < records; ++i) r.push_back(SimpleRecord(static_cast<char>('1' + i % 4)));
  return JoinRecords(r);
}

TEST(QuestionFileCheck, AValidFileHasNoProblems) {
  EXPECT_TRUE(CheckQuestionFile(ValidFile(1)).empty());
  EXPECT_TRUE(CheckQuestionFile(ValidFile(5)).empty());
  // Whatever stands behind a text is the door's to ignore, marks on empty lines included.
  RecordBytes r = SimpleRecord();
  // The last argument fills the bytes behind the text, which the length byte leaves out. Control
  // codes are accepted there, though the same codes inside a text are a defect.
  SetSlot(r, 0, "", std::string("\\\x01\x1B[2J", 6));
  SetSlot(r, 1, "Only the second line shows?");
  SetSlot(r, 2, "\xC9\xCD\xBB \xFF", "\x07\x07");
  EXPECT_TRUE(CheckQuestionFile(JoinRecords({r})).empty());
}

TEST(QuestionFileCheck, EachDefectIsReportedWithItsRecord) {
  struct Case {
    std::function<void(RecordBytes&)> spoil;
    std::string message;
  };
  // A question line takes a length byte and 60 of text, at offsets 0 and 61; an answer takes 1 and
  // 30, at 122, 153, 184 and 215; the right answer's mark is at 246. Slots count from 0 across
  // both kinds, so slot 4 is answer 3. Characters count from 1, and several bad ones in a slot
  // make a single message.
  const Case cases[] = {
      {[](RecordBytes& r) { r[0] = 61; }, "question line 1: length byte 61 is over 60"},
      {[](RecordBytes& r) { r[61] = 255; }, "question line 2: length byte 255 is over 60"},
      {[](RecordBytes& r) { r[122] = 31; }, "answer 1: length byte 31 is over 30"},
      {[](RecordBytes& r) { r[215] = 200; }, "answer 4: length byte 200 is over 30"},
      {[](RecordBytes& r) { r[246] = 0; }, "right answer byte is 0x00, not \"1\" to \"4\""},
      {[](RecordBytes& r) { r[246] = 2; }, "right answer byte is 0x02, not \"1\" to \"4\""},
      {[](RecordBytes& r) { r[246] = '5'; }, "right answer byte is 0x35 \"5\", not \"1\" to \"4\""},
      {[](RecordBytes& r) { r[246] = 'Q'; }, "right answer byte is 0x51 \"Q\", not \"1\" to \"4\""},
      {[](RecordBytes& r) { SetSlot(r, 0, "Ring\x07"); },
       "question line 1: control character in the text (0x07 at character 5)"},
      {[](RecordBytes& r) { SetSlot(r, 1, "a\rb\x7F"); },
       "question line 2: control character in the text (0x0D at character 2, 0x7F at character 4)"},
      {[](RecordBytes& r) { SetSlot(r, 4, std::string("\0", 1)); },
       "answer 3: control character in the text (0x00 at character 1)"},
      // A caller would be shown nothing to answer, or a choice without a text.
      {[](RecordBytes& r) { SetSlot(r, 0, ""); }, "the question shows no text"},
      {[](RecordBytes& r) { SetSlot(r, 0, "   "); }, "the question shows no text"},
      {[](RecordBytes& r) { SetSlot(r, 0, ";"); }, "the question shows no text"},
      {[](RecordBytes& r) { SetSlot(r, 0, "", "\\ hidden"); }, "the question shows no text"},
      {[](RecordBytes& r) { SetSlot(r, 3, ""); }, "answer 2 is empty"},
      {[](RecordBytes& r) { SetSlot(r, 5, "  ", "behind"); }, "answer 4 is empty"},
  };
  for (const Case& c : cases) {
    // The spoiled record stands between two valid ones, so the single problem must carry number 2
    // and neither neighbour may draw one.
    std::vector<RecordBytes> records = {SimpleRecord(), SimpleRecord(), SimpleRecord()};
    c.spoil(records[1]);
    const std::vector<FileProblem> problems = CheckQuestionFile(JoinRecords(records));
    ASSERT_EQ(problems.size(), 1u) << c.message;
    EXPECT_EQ(problems[0].record, 2u);
    EXPECT_EQ(problems[0].message, c.message);
  }
}

TEST(QuestionFileCheck, ALengthOverTheSlotIsOneProblem) {
  RecordBytes r = SimpleRecord();
  r[122] = 40;  // its slot then holds the zeros behind "a1" and the next length byte
  // Offset 153 is answer 2's length byte, within the 40 bytes that answer 1 now claims from 123
  // on. Its value 2 would count as a control character if the text were checked after its length
  // had failed.
  r[153] = 2;
  const std::vector<FileProblem> problems = CheckQuestionFile(JoinRecords({r}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "answer 1: length byte 40 is over 30");
}

TEST(QuestionFileCheck, EveryProblemOfEveryRecordIsReported) {
  std::vector<RecordBytes> records(4, SimpleRecord());
  records[0][246] = '0';
  records[0][0] = 70;
  // Offset 184 is answer 3's length byte.
  records[3][184] = 31;
  const std::vector<FileProblem> problems = CheckQuestionFile(JoinRecords(records) + "tail");
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].record, 1u);
  // The length at offset 0 comes before the mark at 246, although the mark was spoiled first.
  EXPECT_EQ(problems[0].message, "question line 1: length byte 70 is over 60");
  EXPECT_EQ(problems[1].record, 1u);
  EXPECT_EQ(problems[2].record, 4u);
  EXPECT_EQ(problems[3].record, 5u);
  EXPECT_EQ(problems[3].message, "partial record of 4 bytes at the end of the file (the door never reads it)");
  // Four whole records of 247 bytes come first, and 4 * 247 = 988, counted from 0.
  EXPECT_EQ(RecordPlace(5), "record 5 at byte 988");
}

TEST(QuestionFileCheck, FileSizes) {
  struct Case {
    std::string file;
    std::size_t record;
    std::string message;
  };
  // A partial record has the number it would have had, 3 after two whole ones; a file that is
  // empty, too short or too long is reported under 0.
  const Case cases[] = {
      {"", 0, "the file is empty: no records"},
      {std::string(246, 'x'), 0, "no whole record: 246 bytes, and a record takes 247"},
      {ValidFile(2) + std::string(246, '\0'), 3,
       "partial record of 246 bytes at the end of the file (the door never reads it)"},
      {ValidFile(1) + "\n", 2, "partial record of 1 bytes at the end of the file (the door never reads it)"},
      {ValidFile(kMaxQuestionRecords + 1), 0, "32769 records, more than the door can number (32768)"},
  };
  for (const Case& c : cases) {
    const std::vector<FileProblem> problems = CheckQuestionFile(c.file);
    ASSERT_EQ(problems.size(), 1u) << c.message;
    EXPECT_EQ(problems[0].record, c.record);
    EXPECT_EQ(problems[0].message, c.message);
  }
  EXPECT_TRUE(CheckQuestionFile(ValidFile(kMaxQuestionRecords)).empty());
  // The three bytes left over make no record.
  EXPECT_EQ(SplitRecords(ValidFile(3) + "xyz").size(), 3u);
}

}  // namespace
