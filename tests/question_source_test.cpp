#include "tools/orvq/question_source.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"
#include "tools/orvq/cp437.h"

namespace {

using namespace questions;
using testing_support::SetSlot;
using testing_support::SimpleRecord;
using testing_support::SlotText;

std::string Raw(const RecordBytes& r, std::size_t offset, std::size_t n) {
  return std::string(r.begin() + static_cast<std::ptrdiff_t>(offset),
                     r.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

RecordBytes ParseOne(const std::string& source) {
  const ParsedSource parsed = ParseQuestionSource(source);
  for (const auto& e : parsed.errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
  EXPECT_EQ(parsed.records.size(), 1u);
  return parsed.records.empty() ? RecordBytes{} : parsed.records.front();
}

// A slot's bytes: the length byte, the text, and what follows it.
std::string Counted(const std::string& text, const std::string& behind = "") {
  return std::string(1, static_cast<char>(text.size())) + text + behind;
}

std::string Block(const std::string& questionLines) {
  return questionLines + "A: one\nR: two\nA: three\nA: four\n";
}

TEST(QuestionCp437Table, EveryByteHasItsOwnCodePointAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = CodePointOf(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its code point";
    bool ok = false;
    EXPECT_EQ(ByteOf(cp, &ok), b);
    EXPECT_TRUE(ok);
  }
}

TEST(QuestionCp437Table, KnownGlyphsAndCharactersWithoutAForm) {
  const std::pair<std::uint8_t, char32_t> known[] = {
      {0x41, U'A'}, {0x01, U'☺'}, {0x7F, U'⌂'}, {0x81, U'ü'}, {0x82, U'é'}, {0xAB, U'½'}, {0xC9, U'╔'},
      {0xCD, U'═'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF8, U'°'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, cp] : known) EXPECT_EQ(CodePointOf(byte), cp) << int(byte);
  // The console's look-alike stand-ins (beta for sharp s, mu for micro) are no text of a file.
  for (char32_t cp : {U'€', U'ø', U'ã', U'\u0007', U'\u0080', U'😀', U'β', U'μ', U'\u2126', U'∅', U'∈'}) {
    bool ok = true;
    EXPECT_EQ(ByteOf(cp, &ok), 0);
    EXPECT_FALSE(ok) << static_cast<unsigned>(cp);
  }
}

TEST(QuestionSource, OneLineQuestionLandsAtTheRecordOffsets) {
  const RecordBytes r = ParseOne(
      "# a comment\n"
      "Q: Which planet is nearest to the Sun?\n"
      "A: Venus\n"
      "A: Mars\n"
      "R: Mercury\n"
      "A: Earth\n");
  EXPECT_EQ(Raw(r, 0, 36), "\x23Which planet is nearest to the Sun?");
  EXPECT_EQ(Raw(r, 61, 3), std::string("\x01\\\0", 3));  // line 2 is the "\" mark
  EXPECT_EQ(Raw(r, 122, 6), "\x05Venus");
  EXPECT_EQ(Raw(r, 153, 5), "\x04Mars");
  EXPECT_EQ(Raw(r, 184, 8), "\x07Mercury");
  EXPECT_EQ(Raw(r, 215, 6), "\x05" "Earth");
  EXPECT_EQ(r[246], '3');
  for (std::size_t i = 36; i < 61; ++i) EXPECT_EQ(r[i], 0) << i;  // unused bytes are zero
  for (std::size_t i = 63; i < 122; ++i) EXPECT_EQ(r[i], 0) << i;
}

TEST(QuestionSource, LinesMarksEscapesAndBytesBehindTheText) {
  struct Case {
    const char* lines;
    std::string line1;
    std::string line2;
  };
  const std::string hidden = Counted("\\");
  const Case cases[] = {
      {"Q: first\nQ: second\n", Counted("first"), Counted("second")},
      {"Q: ;\nQ: shown below an empty line\n", Counted(";"), Counted("shown below an empty line")},
      {"Q: \\\\\nQ: only this line shows\n", Counted("\\"), Counted("only this line shows")},
      {"Q:\nQ:no space after the tag\n", Counted(""), Counted("no space after the tag")},
      {"Q:  two spaces\n", Counted(" two spaces"), hidden},
      {"Q: caf\xC3\xA9 \xC2\xBD \xE2\x95\x94\xE2\x95\x90\n", Counted("caf\x82 \xAB \xC9\xCD"), hidden},
      {"Q: a\\\\b \\xAB\\x7e\n", Counted("a\\b \xAB~"), hidden},
      {"Q: \\|\\\\ empty, hidden\n", Counted("", "\\ empty, hidden"), hidden},
      {"Q: text\\|old\\x07\\x00x\n", Counted("text", std::string("old\x07\0x", 6)), hidden},
      {"Q: trailing \\x20\n", Counted("trailing  "), hidden},
  };
  for (const Case& c : cases) {
    const RecordBytes r = ParseOne(Block(c.lines));
    EXPECT_EQ(Raw(r, 0, c.line1.size()), c.line1) << c.lines;
    EXPECT_EQ(Raw(r, 61, c.line2.size()), c.line2) << c.lines;
  }
}

TEST(QuestionSource, CrLfLinesAByteOrderMarkAndSeveralBlocks) {
  const ParsedSource parsed = ParseQuestionSource(
      "\xEF\xBB\xBFQ: one\r\nR: a\r\nA: b\r\nA: c\r\nA: d\r\n\r\n \t\n# between\n\nQ: two\nA: a\nA: b\nA: c\nR: d");
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().message;
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(SlotText(parsed.records[0], 0), "one");
  EXPECT_EQ(SlotText(parsed.records[0], 2), "a");
  EXPECT_EQ(parsed.records[0][246], '1');
  EXPECT_EQ(SlotText(parsed.records[1], 5), "d");
  EXPECT_EQ(parsed.records[1][246], '4');
  ASSERT_EQ(parsed.lines.size(), 2u);
  EXPECT_EQ(parsed.lines[0].question, 1u);
  EXPECT_EQ(parsed.lines[1].question, 10u);
  EXPECT_EQ(parsed.lines[1].answers, (std::array<std::size_t, 4>{11, 12, 13, 14}));
}

TEST(QuestionSource, ErrorsNameTheirLine) {
  const std::string q60(60, 'q');
  const std::string a30(30, 'a');
  struct Case {
    std::string source;
    std::size_t line;
    const char* message;
  };
  const Case cases[] = {
      {"# head\nQ: price\nA: 5 \xE2\x82\xAC\nR: b\nA: c\nA: d\n", 3, "\"\xE2\x82\xAC\" (U+20AC) has no form in code page 437"},
      {"Q: " + q60 + "q\nA: a\nR: b\nA: c\nA: d\n", 1, "the question line is 61 characters long; at most 60 fit"},
      {"Q: x\nQ: " + q60 + "\nA: a\nR: " + a30 + "b\nA: c\nA: d\n", 4, "the answer is 31 characters long; at most 30 fit"},
      {"Q: x\nA: " + a30 + "\\|z\nR: b\nA: c\nA: d\n", 2, "the text and the characters behind it take 31; the slot holds 30"},
      {"Q: x\nA: a\nA: b\nA: c\nA: d\n", 1, "no answer is marked right (R:)"},
      {"Q: x\nR: a\nA: b\nR: c\nA: d\n", 4, "a second right answer (R:); a question has one"},
      {"Q: x\nR: a\nA: b\nA: c\n", 1, "a question with 3 answers; it needs four (A: or R: lines)"},
      {"Q: x\nR: a\nA: b\nA: c\nA: d\nA: e\n", 6, "a fifth answer; a question has four"},
      {"R: a\nA: b\nA: c\nA: d\n", 1, "a question without a Q: line"},
      {"Q: x\nQ: y\nQ: z\nR: a\nA: b\nA: c\nA: d\n", 3, "a third question line; a question has one or two"},
      {"Q: x\nR: a\nQ: y\nA: b\nA: c\nA: d\n", 3, "a question line after the answers"},
      {"Q: x\nR: a\nA: b\nanswer c\nA: d\n", 4, "a line of a question starts with Q:, A: or R: (a comment with #)"},
      {"Q: C:\\DOS\nR: a\nA: b\nA: c\nA: d\n", 1, "unknown escape after \\ (a backslash is written \\\\)"},
      {"Q: x\nR: a\nA: b\nA: c\nA: d\\\n", 5, "unknown escape after \\ (a backslash is written \\\\)"},
      {"Q: x\\x4\nR: a\nA: b\nA: c\nA: d\n", 1, "\\x needs two hex digits"},
      {"Q: x\\|a\\|b\nR: a\nA: b\nA: c\nA: d\n", 1, "a second \\| in one line"},
      {"Q: x\\x07y\nR: a\nA: b\nA: c\nA: d\n", 1, "control character 0x07 in the text (allowed only behind \\|)"},
      {"Q: smile \xE2\x98\xBA\nR: a\nA: b\nA: c\nA: d\n", 1, "control character 0x01 in the text (allowed only behind \\|)"},
      {"Q: x\nR: a\nA: b\nA: \xC3(\nA: d\n", 4, "not valid UTF-8"},
      {"Q: \xE0\x80\xAF\nR: a\nA: b\nA: c\nA: d\n", 1, "not valid UTF-8"},  // overlong "/"
      {"Q: \xED\xA0\x80\nR: a\nA: b\nA: c\nA: d\n", 1, "not valid UTF-8"},  // a surrogate
      {"Q: \xF0\x9F\x98\nR: a\nA: b\nA: c\nA: d\n", 1, "not valid UTF-8"},  // cut short
      {"", 0, "no questions"},
      {"# only a comment\n\n", 0, "no questions"},
  };
  for (const Case& c : cases) {
    const ParsedSource parsed = ParseQuestionSource(c.source);
    ASSERT_EQ(parsed.errors.size(), 1u) << c.source;
    EXPECT_EQ(parsed.errors[0].line, c.line) << c.source;
    EXPECT_EQ(parsed.errors[0].message, c.message) << c.source;
  }
}

TEST(QuestionSource, LongestTextsFitAndEveryFaultyBlockIsReported) {
  const std::string q60(60, 'q');
  const std::string a30(30, 'a');
  const RecordBytes r = ParseOne("Q: " + q60 + "\nQ: " + q60 + "\nA: " + a30 + "\nR: " + a30 + "\nA: c\nA: d\n");
  EXPECT_EQ(r[0], 60);
  EXPECT_EQ(r[61], 60);
  EXPECT_EQ(r[122], 30);

  const ParsedSource parsed = ParseQuestionSource(
      "Q: good\nR: a\nA: b\nA: c\nA: d\n\n"
      "Q: \xE2\x82\xAC\nR: a\nA: b\nA: c\nA: d\n\n"
      "Q: good too\nR: a\nA: b\nA: c\nA: d\n\n"
      "Q: short\nR: a\nA: b\nA: c\n");
  ASSERT_EQ(parsed.errors.size(), 2u);
  EXPECT_EQ(parsed.errors[0].line, 7u);
  EXPECT_EQ(parsed.errors[1].line, 19u);

  // A block's own errors stand at its first line, in line order with the rest.
  const ParsedSource order = ParseQuestionSource("Q: x\nR: " + a30 + "b\nA: c\n");
  ASSERT_EQ(order.errors.size(), 2u);
  EXPECT_EQ(order.errors[0].line, 1u);
  EXPECT_EQ(order.errors[1].line, 2u);
}

TEST(QuestionSource, MoreQuestionsThanTheDoorCanNumber) {
  std::string source;
  for (std::size_t i = 0; i <= kMaxQuestionRecords; ++i) source += "Q: x\nR: a\nA: b\nA: c\nA: d\n\n";
  const ParsedSource parsed = ParseQuestionSource(source);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].line, kMaxQuestionRecords * 6 + 1);
  EXPECT_EQ(parsed.errors[0].message, "more than 32768 questions, the most the door can number");
}

// Records the source can express, drawn so that every byte value turns up in
// every place it may stand: texts of non-control bytes of every length, any
// byte behind them, the marks on empty lines, and the plain one-line question.
RecordBytes RandomRecord(std::mt19937& rng) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto textByte = [&] {
    std::uint8_t b;
    do b = static_cast<std::uint8_t>(pick(256));
    while (IsControlByte(b));
    return b;
  };
  RecordBytes r{};
  for (std::size_t s = 0; s < kSlots.size(); ++s) {
    const TextSlot& slot = kSlots[s];
    std::size_t length = static_cast<std::size_t>(pick(static_cast<int>(slot.capacity) + 1));
    if (pick(8) == 0) length = pick(2) ? 0 : slot.capacity;
    r[slot.offset] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) r[slot.offset + 1 + i] = pick(6) == 0 ? ' ' : textByte();
    switch (pick(4)) {
      case 0: break;  // zero behind the text
      case 1:
        for (std::size_t i = length; i < slot.capacity; ++i) r[slot.offset + 1 + i] = static_cast<std::uint8_t>(pick(256));
        break;
      case 2:
        if (length < slot.capacity) r[slot.offset + 1 + length] = pick(2) ? kHiddenLineMark : kEmptyLineMark;
        break;
      case 3:
        if (length < slot.capacity) r[slot.offset + 1 + length + static_cast<std::size_t>(pick(static_cast<int>(slot.capacity - length)))] = ' ';
        break;
    }
  }
  if (pick(3) == 0) {
    std::fill(r.begin() + 61, r.begin() + 122, 0);
    SetSlot(r, 1, "\\");
  }
  r[kRightAnswerOffset] = static_cast<std::uint8_t>('1' + pick(4));
  return r;
}

TEST(QuestionSource, RandomRecordsComeBackByteForByte) {
  std::mt19937 rng(20241222);
  std::vector<RecordBytes> records;
  for (int i = 0; i < 4000; ++i) records.push_back(RandomRecord(rng));

  std::set<int> textBytes, behindBytes;
  for (const RecordBytes& r : records) {
    for (const TextSlot& slot : kSlots) {
      for (std::size_t i = 0; i < slot.capacity; ++i) {
        (i < r[slot.offset] ? textBytes : behindBytes).insert(r[slot.offset + 1 + i]);
      }
    }
  }
  ASSERT_EQ(textBytes.size(), 256u - 33u);  // all but the control bytes
  ASSERT_EQ(behindBytes.size(), 256u);

  const std::string text = FormatQuestionSource(records, "random records\nsecond heading line");
  const ParsedSource parsed = ParseQuestionSource(text);
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().line << ": " << parsed.errors.front().message;
  ASSERT_EQ(parsed.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(parsed.records[i], records[i]) << "record " << i + 1;
  EXPECT_EQ(FormatQuestionSource(parsed.records, "random records\nsecond heading line"), text);
}

TEST(QuestionSource, DumpTextReadsLikeTheSource) {
  RecordBytes two = SimpleRecord('4', ";");
  SetSlot(two, 1, "second line\\ with a backslash ");
  RecordBytes hiddenFirst = SimpleRecord('1', "\\");
  SetSlot(hiddenFirst, 1, "only line 2");
  RecordBytes withBehind = SimpleRecord('3', "");
  SetSlot(withBehind, 2, "", std::string("\\\0", 2));
  SetSlot(withBehind, 3, "caf\x82", "\x07\xFF");
  EXPECT_EQ(FormatQuestionSource({SimpleRecord(), two, hiddenFirst, withBehind}, "heading"),
            "# heading\n"
            "\n# record 1\nQ: Question?\nA: a1\nR: a2\nA: a3\nA: a4\n"
            "\n# record 2\nQ: ;\nQ: second line\\\\ with a backslash\\x20\nA: a1\nA: a2\nA: a3\nR: a4\n"
            "\n# record 3\nQ: \\\\\nQ: only line 2\nR: a1\nA: a2\nA: a3\nA: a4\n"
            "\n# record 4\nQ:\nA: \\|\\\\\nA: caf\xC3\xA9\\|\\x07\\xFF\nR: a3\nA: a4\n");
}

}  // namespace
