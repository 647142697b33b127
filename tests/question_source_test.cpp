/*
 * Checks the path from a question source in UTF-8 to the 247-byte records of the door and back
 * again. ParseQuestionSource turns text into records together with errors, warnings and the source
 * line of every part, and FormatQuestionSource writes records out as text that parses to the same
 * bytes. Both rest on the code page 437 table, which is tested first. Most tests compare exact
 * messages and line numbers, so a reworded message has to be changed here too. The random round
 * trip near the end covers byte combinations that the tables of cases leave out.
 */
#include "tools/orvq/question_source.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/charset/cp437.h"
#include "tests/support/question_record_slots.h"
#include "tools/orvq/cp437.h"
#include "tools/orvq/shown_text.h"
#include "tools/orvq/stand_ins.h"

namespace {

using namespace questions;
using testing_support::SetSlot;
using testing_support::SimpleRecord;
using testing_support::SlotText;

// Copies bytes as they stand, length byte and zeros included, so a result can be compared with a
// string that has zeros inside. The range must lie within the record.
std::string Raw(const RecordBytes& r, std::size_t offset, std::size_t n) {
  return std::string(r.begin() + static_cast<std::ptrdiff_t>(offset),
                     r.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// For sources meant to hold one good question. Errors are reported without stopping the test, and
// with no record at all an all-zero one is returned, so the caller's comparisons fail instead of
// reading an empty vector.
RecordBytes ParseOne(const std::string& source) {
  const ParsedSource parsed = ParseQuestionSource(source);
  for (const auto& e : parsed.errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
  EXPECT_EQ(parsed.records.size(), 1u);
  return parsed.records.empty() ? RecordBytes{} : parsed.records.front();
}

// A slot's bytes: the length byte, the text, and what follows it.
std::string Counted(const std::string& text, const std::string& behind = "") {
  // Only `text` is counted: Counted("text", "old") is the byte 4, then "text", then "old", which
  // lies in the slot but past the end of the text.
  return std::string(1, static_cast<char>(text.size())) + text + behind;
}

// Completes question lines to a valid block whose second answer is right. The argument has to end
// with a line break, or the first answer would join the question.
std::string Block(const std::string& questionLines) { return questionLines + "A: one\nR: two\nA: three\nA: four\n"; }

TEST(QuestionCp437Table, EveryByteHasItsOwnCodePointAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = CodePointOf(static_cast<std::uint8_t>(b));
    // insert reports false for a code point already seen, so 256 successes prove that no two bytes
    // share one, which the way back from character to byte depends on.
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its code point";
    bool ok = false;
    EXPECT_EQ(ByteOf(cp, &ok), b);
    EXPECT_TRUE(ok);
  }
}

TEST(QuestionCp437Table, KnownGlyphsAndCharactersWithoutAForm) {
  const std::pair<std::uint8_t, char32_t> known[] = {
      {0x41, U'A'}, {0x01, U'☺'}, {0x7F, U'⌂'}, {0x81, U'ü'}, {0x82, U'é'}, {0xAB, U'½'},      {0xC9, U'╔'},
      {0xCD, U'═'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF8, U'°'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, cp] : known) EXPECT_EQ(CodePointOf(byte), cp) << int(byte);
  // The console's look-alike stand-ins (beta for sharp s, mu for micro) are no text of a file.
  for (char32_t cp : {U'€', U'ø', U'ã', U'\u0007', U'\u0080', U'😀', U'β', U'μ', U'\u2126', U'∅', U'∈'}) {
    // Starts as true so that the check proves ByteOf cleared it. The returned 0 alone says
    // nothing, since 0 is also the proper result for the character of byte 0.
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
  // 0x23 is 35, the length of the question; with the length byte in front that makes 36 bytes.
  EXPECT_EQ(Raw(r, 0, 36), "\x23Which planet is nearest to the Sun?");
  EXPECT_EQ(Raw(r, 61, 3), std::string("\x01\\\0", 3));  // line 2 is the "\" mark
  EXPECT_EQ(Raw(r, 122, 6), "\x05Venus");
  EXPECT_EQ(Raw(r, 153, 5), "\x04Mars");
  EXPECT_EQ(Raw(r, 184, 8), "\x07Mercury");
  // The literal is split because E and a are hex digits: written in one piece, the escape would
  // swallow them.
  EXPECT_EQ(Raw(r, 215, 6),
            "\x05"
            "Earth");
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
  // Backslashes are doubled once for C++ and once for the source, so four here are one stored
  // byte. A single space after the tag is dropped and further ones belong to the text. After \|
  // come bytes stored behind the text without being counted, and there even \x07 and \x00 are
  // allowed.
  const Case cases[] = {
      {"Q: first\nQ: second\n", Counted("first"), Counted("second")},
      {"Q: ;\nQ: shown below an empty line\n", Counted(";"), Counted("shown below an empty line")},
      {"Q: \\\\\nQ: only this line shows\n", Counted("\\"), Counted("only this line shows")},
      {"Q:\nQ:no space after the tag\n", Counted(""), Counted("no space after the tag")},
      {"Q:  two spaces\n", Counted(" two spaces"), hidden},
      {"Q: caf\xC3\xA9 \xC2\xBD \xE2\x95\x94\xE2\x95\x90\n", Counted("caf\x82 \xAB \xC9\xCD"), hidden},
      {"Q: a\\\\b \\xAB\\x7e\n", Counted("a\\b \xAB~"), hidden},
      {"Q: \\|\\\\ empty, hidden\nQ: shown\n", Counted("", "\\ empty, hidden"), Counted("shown")},
      {"  Q: indented\n", Counted("indented"), hidden},
      {"Q: text\\|old\\x07\\x00x\n", Counted("text", std::string("old\x07\0x", 6)), hidden},
      {"Q: trailing \\x20\n", Counted("trailing  "), hidden},
  };
  for (const Case& c : cases) {
    const RecordBytes r = ParseOne(Block(c.lines));
    // Compares just as many bytes as the case gives; what follows them in the slot is not looked
    // at here.
    EXPECT_EQ(Raw(r, 0, c.line1.size()), c.line1) << c.lines;
    EXPECT_EQ(Raw(r, 61, c.line2.size()), c.line2) << c.lines;
  }
}

TEST(QuestionSource, CrLfLinesAByteOrderMarkAndSeveralBlocks) {
  // The first block has CRLF line ends after a byte order mark, the second has plain ones and no
  // line break at the end. A line of only blanks separates blocks like an empty one.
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
      {"# head\nQ: price\nA: 5 \xE2\x82\xAC\nR: b\nA: c\nA: d\n", 3,
       "\"\xE2\x82\xAC\" (U+20AC) at column 6 has no form in code page 437; write EUR instead"},
      {"Q: " + q60 + "q\nA: a\nR: b\nA: c\nA: d\n", 1, "the question line is 61 characters long; at most 60 fit"},
      {"Q: x\nQ: " + q60 + "\nA: a\nR: " + a30 + "b\nA: c\nA: d\n", 4,
       "the answer is 31 characters long; at most 30 fit"},
      {"Q: x\nA: " + a30 + "\\|z\nR: b\nA: c\nA: d\n", 2,
       "the text and the characters behind it take 31; the slot holds 30"},
      {"Q: x\nA: a\nA: b\nA: c\nA: d\n", 1, "no answer is marked right (R:)"},
      {"Q: x\nR: a\nA: b\nR: c\nA: d\n", 4, "a second right answer (R:); a question has one"},
      {"Q: x\nR: a\nA: b\nA: c\n", 1, "a question with 3 answers; it needs four (A: or R: lines)"},
      {"Q: x\nR: a\nA: b\nA: c\nA: d\nA: e\n", 6, "a fifth answer; a question has four"},
      {"R: a\nA: b\nA: c\nA: d\n", 1, "a question without a Q: line"},
      {"Q: x\nQ: y\nQ: z\nR: a\nA: b\nA: c\nA: d\n", 3, "a third question line; a question has one or two"},
      {"Q: x\nR: a\nQ: y\nA: b\nA: c\nA: d\n", 3, "a question line after the answers"},
      {"Q: x\nR: a\nA: b\nanswer c\nA: d\n", 4, "a line of a question starts with Q:, A: or R: (a comment with #)"},
      {"Q: C:\\DOS\nR: a\nA: b\nA: c\nA: d\n", 1, "unknown escape after \\ at column 6 (a backslash is written \\\\)"},
      {"Q: x\nR: a\nA: b\nA: c\nA: d\\\n", 5, "unknown escape after \\ at column 5 (a backslash is written \\\\)"},
      {"Q: x\\x4\nR: a\nA: b\nA: c\nA: d\n", 1, "\\x at column 5 needs two hex digits"},
      {"Q: x\\|a\\|b\nR: a\nA: b\nA: c\nA: d\n", 1, "a second \\| in one line, at column 8"},
      {"Q: x\\x07y\nR: a\nA: b\nA: c\nA: d\n", 1, "control character 0x07 in the text (allowed only behind \\|)"},
      {"Q: smile \xE2\x98\xBA\nR: a\nA: b\nA: c\nA: d\n", 1,
       "control character 0x01 in the text (allowed only behind \\|)"},
      {"Q: x\nR: a\nA: b\x07\nA: c\nA: d\n", 3, "control character U+0007 at column 5 (a file byte is written \\xHH)"},
      // An empty question or answer would show the caller nothing.
      {"Q:\nR: a\nA: b\nA: c\nA: d\n", 1, "the question is empty: its Q: line has no text"},
      {"Q:   \nQ:\nR: a\nA: b\nA: c\nA: d\n", 1, "the question is empty: its Q: lines have no text"},
      {"# a\nQ: ;\nR: a\nA: b\nA: c\nA: d\n", 2,
       "the question is empty: no Q: line of it shows any text (one starting with ; shows an empty line, one starting "
       "with \\ is not shown)"},
      {"Q: \\x5C\nR: a\nA: b\nA: c\nA: d\n", 1,
       "the question is empty: no Q: line of it shows any text (one starting with ; shows an empty line, one starting "
       "with \\ is not shown)"},
      {"Q: ;\nQ: \\\\ hidden\nR: a\nA: b\nA: c\nA: d\n", 1,
       "the question is empty: no Q: line of it shows any text (one starting with ; shows an empty line, one starting "
       "with \\ is not shown)"},
      {"Q: x\nR: a\nA:\nA: c\nA: d\n", 3, "an empty answer; each of the four needs a text"},
      {"Q: x\nR:    \nA: b\nA: c\nA: d\n", 2, "an empty answer; each of the four needs a text"},
      {"Q: x\nR: a\nA: b\nA: \\|behind\nA: d\n", 4, "an empty answer; each of the four needs a text"},
      // What an editor or a word processor slips in.
      {"Q: x\nR: Z\xC3\xBCrich\t\nA: b\nA: c\nA: d\n", 2, "a tab at column 10; use spaces"},
      {"Q: x\nR: Z\x81rich\x81\t\nA: b\nA: c\nA: d\n", 2,
       "a tab at column 11; use spaces"},  // a malformed byte is a column
      {"Q: It\xE2\x80\x99s a quote?\nR: a\nA: b\nA: c\nA: d\n", 1,
       "\"\xE2\x80\x99\" (U+2019) at column 6 has no form in code page 437; write ' instead"},
      {"Q: x\nR: \xE2\x80\x9Cquoted\xE2\x80\x9D\nA: b\nA: c\nA: d\n", 2,
       "\"\xE2\x80\x9C\" (U+201C) at column 4 has no form in code page 437; write \" instead"},
      {"Q: 1914\xE2\x80\x93"
       "1918?\nR: a\nA: b\nA: c\nA: d\n",
       1, "\"\xE2\x80\x93\" (U+2013) at column 8 has no form in code page 437; write - instead"},
      {"Q: x\nR: Wait\xE2\x80\xA6\nA: b\nA: c\nA: d\n", 2,
       "\"\xE2\x80\xA6\" (U+2026) at column 8 has no form in code page 437; write ... instead"},
      {"Q: x\nR: Gda\xC5\x84sk\nA: b\nA: c\nA: d\n", 2,
       "\"\xC5\x84\" (U+0144) at column 7 has no form in code page 437; write n instead"},
      {"Q: Which fruit is \xF0\x9F\x8D\x8E?\nR: a\nA: b\nA: c\nA: d\n", 1,
       "\"\xF0\x9F\x8D\x8E\" (U+1F34E) at column 19, an emoji, has no form in code page 437: say it in words or leave "
       "it out"},
      {"Q: \xE5\xAF\xBF\nR: a\nA: b\nA: c\nA: d\n", 1,
       "\"\xE5\xAF\xBF\" (U+5BFF) at column 4 has no form in code page 437"},
      {std::string("Q: x\nR: a\nA: b\0\nA: c\nA: d\n", 26), 3,
       "a zero byte (NUL) at column 5, which no text holds; delete it"},
      {"Q: x\nR: a\nA: b\nA: c\nA: d\n\x1A\nQ: y\nR: a\nA: b\nA: c\nA: d\n", 6,
       "Ctrl-Z (0x1A, the DOS end-of-file mark) at column 1 with more of the file after it; delete it"},
      {"Q: x\nR: a\x1A\nA: b\nA: c\nA: d\n", 2,
       "Ctrl-Z (0x1A, the DOS end-of-file mark) at column 5 with more of the file after it; delete it"},
      {"", 0, "no questions"},
      {"# only a comment\n\n", 0, "no questions"},
  };
  for (const Case& c : cases) {
    const ParsedSource parsed = ParseQuestionSource(c.source);
    // Exactly one error per case: a fault must not bring further messages after it, as with two
    // curly quotes in one answer, where only the first is named. The check is fatal because
    // errors[0] is read next.
    ASSERT_EQ(parsed.errors.size(), 1u) << c.source;
    EXPECT_EQ(parsed.errors[0].line, c.line) << c.source;
    EXPECT_EQ(parsed.errors[0].message, c.message) << c.source;
  }
}

TEST(QuestionSource, EveryStandInIsInCodePage437) {
  for (char32_t c = 0x80; c < 0x30000; ++c) {
    const std::string standIn = StandInFor(c);
    if (standIn.empty()) continue;
    bool ok = true;
    ByteOf(c, &ok);
    EXPECT_FALSE(ok) << "U+" << std::hex << static_cast<unsigned>(c) << " has a form of its own";
    const ParsedSource parsed = ParseQuestionSource("Q: " + standIn + "?\nR: a\nA: b\nA: c\nA: d\n");
    EXPECT_TRUE(parsed.errors.empty()) << "U+" << std::hex << static_cast<unsigned>(c) << ": " << standIn;
  }
  EXPECT_EQ(StandInFor(0x2019), "'");
  EXPECT_EQ(StandInFor(U'A'), "");
}

// A source an 8-bit editor saved: one error for the file, at its first byte
// that is no UTF-8, naming the code page it looks like and the command that
// converts it, whatever the number of lines with such bytes.
TEST(QuestionSource, AnEightBitSourceIsToldOnceWithItsCodePage) {
  struct Case {
    const char* what;
    std::string source;
    std::size_t line;
    std::string message;
  };
  const std::string block = "\nR: a\nA: b\nA: c\nA: d\n";
  const Case cases[] = {
      {"DOS: u umlaut, e acute, degrees and pounds in code page 437",
       "# Quiz\nQ: Z\x81rich or caf\x82?" + block +
           "\nQ: Is 20\xF8 warm?\nR: \x9C"
           "5\nA: b\nA: c\nA: d\n",
       2,
       "byte 0x81 at column 5 is not UTF-8: the file looks like code page 437, where it is \"\xC3\xBC\"; convert the "
       "file with iconv -f CP437 -t UTF-8 quiz.txt > quiz-utf8.txt (here and on 2 more lines)"},
      {"Latin-1: the same letters at their Latin-1 bytes", "Q: Z\xFCrich or caf\xE9?" + block, 1,
       "byte 0xFC at column 5 is not UTF-8: the file looks like Latin-1 (ISO 8859-1), where it is \"\xC3\xBC\"; "
       "convert "
       "the file with iconv -f LATIN1 -t UTF-8 quiz.txt > quiz-utf8.txt"},
      {"Windows-1252: a word processor's quotes",
       "Q: x" + block +
           "\nQ: What does \x93"
           "cafe\x94 mean?\nR: It\x92s coffee\nA: b\nA: c\nA: d\n",
       7,
       "byte 0x93 at column 14 is not UTF-8: the file looks like Windows-1252, where it is \"\xE2\x80\x9C\"; convert "
       "the file with iconv -f WINDOWS-1252 -t UTF-8 quiz.txt > quiz-utf8.txt (here and on 1 more line)"},
      {"one such byte in a UTF-8 file", "Q: Z\xC3\xBCrich or caf\xE9?" + block, 1,
       "byte 0xE9 at column 17 is not UTF-8 (in Latin-1 (ISO 8859-1) it is \"\xC3\xA9\"); the rest of the file is "
       "UTF-8, so type that character again"},
      {"comments are not read, so a byte there is no error", "# caf\x82\nQ: x" + block + "\nQ: caf\x82" + block, 8,
       "byte 0x82 at column 7 is not UTF-8: the file looks like code page 437, where it is \"\xC3\xA9\"; convert the "
       "file with iconv -f CP437 -t UTF-8 quiz.txt > quiz-utf8.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument is the file name that goes into the suggested command.
    const ParsedSource parsed = ParseQuestionSource(c.source, "quiz.txt");
    ASSERT_EQ(parsed.errors.size(), 1u) << parsed.errors[1].message;
    EXPECT_EQ(parsed.errors[0].line, c.line);
    EXPECT_EQ(parsed.errors[0].message, c.message);
  }
  // The name is written for a shell.
  const ParsedSource quoted = ParseQuestionSource("Q: caf\x82" + block, "my quiz's.TXT");
  ASSERT_EQ(quoted.errors.size(), 1u);
  // An apostrophe cannot stand inside single quotes, so the quoting is closed, an escaped
  // apostrophe follows and the quoting opens again. The name quiz.txt above needs no quotes. The
  // -utf8 goes in front of the extension, whose capitals are kept.
  EXPECT_NE(quoted.errors[0].message.find("iconv -f CP437 -t UTF-8 'my quiz'\\''s.TXT' > 'my quiz'\\''s-utf8.TXT'"),
            std::string::npos)
      << quoted.errors[0].message;
}

TEST(QuestionSource, WhatEditorsLeaveIsTakenAsMeant) {
  // Tags indented, as --help shows them; a DOS end-of-file mark at the end.
  const ParsedSource parsed = ParseQuestionSource(
      "  Q: Which planet is nearest to the Sun?\n  A: Venus\n\tR: Mercury\n  A: Mars\n  A: Earth\n  # indented "
      "comment\n"
      "\r\n\x1A");
  // The Ctrl-Z is accepted here because nothing follows it; with more of the file after it, the
  // same byte is an error.
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].message;
  ASSERT_EQ(parsed.records.size(), 1u);
  EXPECT_EQ(SlotText(parsed.records[0], 0), "Which planet is nearest to the Sun?");
  // Slots 0 and 1 are the question lines and 2 to 5 the answers, so slot 3 is the second answer.
  EXPECT_EQ(SlotText(parsed.records[0], 3), "Mercury");
  EXPECT_TRUE(parsed.warnings.empty());
}

TEST(QuestionSource, TrailingSpacesAndStrayHardMarksAreWarnedOf) {
  const ParsedSource parsed = ParseQuestionSource(
      "# hard\n"
      "Q: Trailing? \n"
      "A: a\n"
      "R: b\\x20\n"
      "A: c \\|  \n"
      "A: d\n"
      "\n"
      "# hard\n"
      "\n"
      "Q: y\n"
      "# hard\n"
      "R: a\n"
      "A: b\n"
      "A: c\n"
      "A: d\n"
      "# hard\n");
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0].message;
  ASSERT_EQ(parsed.records.size(), 2u);
  // A warning changes nothing in the record: the space stays in the stored text.
  EXPECT_EQ(SlotText(parsed.records[0], 0), "Trailing? ");
  EXPECT_TRUE(parsed.lines[0].hard);
  EXPECT_FALSE(parsed.lines[1].hard);
  const std::string trailing =
      "trailing spaces are stored as part of the text; delete them, or write the last as \\x20 if they are meant";
  const std::string stray = "this # hard marks nothing: it belongs directly above a question's first Q: line";
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {2, trailing}, {5, trailing}, {8, stray}, {11, stray}, {16, stray}};
  ASSERT_EQ(parsed.warnings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parsed.warnings[i].line, expected[i].first);
    EXPECT_EQ(parsed.warnings[i].message, expected[i].second);
  }
  // "# hard" in any letter case and spacing, above a block's first line only.
  for (const char* mark : {"# hard", "#hard", "#  HARD  ", "# Hard\t"}) {
    const ParsedSource marked =
        ParseQuestionSource(std::string("# sport\n") + mark + "\nQ: x\nR: a\nA: b\nA: c\nA: d\n");
    ASSERT_EQ(marked.lines.size(), 1u);
    EXPECT_TRUE(marked.lines[0].hard) << mark;
    EXPECT_TRUE(marked.warnings.empty()) << mark;
  }
  // The mark has to be the whole comment; a longer word or more words leave the question unmarked.
  for (const char* comment : {"# hardly", "# hard question", "# not hard"}) {
    const ParsedSource unmarked = ParseQuestionSource(std::string(comment) + "\nQ: x\nR: a\nA: b\nA: c\nA: d\n");
    ASSERT_EQ(unmarked.lines.size(), 1u);
    EXPECT_FALSE(unmarked.lines[0].hard) << comment;
  }
}

TEST(QuestionSource, LongestTextsFitAndEveryFaultyBlockIsReported) {
  const std::string q60(60, 'q');
  const std::string a30(30, 'a');
  // Both question lines and two answers fill their slots to the last byte, the longest that must
  // pass without an error.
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

TEST(QuestionSource, MoreQuestionsThanTheDoorCanNumberIsSaidOnce) {
  std::string source;
  // The loop runs once more than the limit, so there is one question too many. Each takes five
  // lines and a blank one, which puts the first excess question at line limit * 6 + 1.
  for (std::size_t i = 0; i <= kMaxQuestionRecords; ++i) source += "Q: x\nR: a\nA: b\nA: c\nA: d\n\n";
  ParsedSource parsed = ParseQuestionSource(source);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].line, kMaxQuestionRecords * 6 + 1);
  EXPECT_EQ(parsed.errors[0].message, "more than 32768 questions, the most the door can number");

  // With 232 questions too many there is still one error, at the same line. The number in it
  // leaves out the question it points to, hence 231.
  for (int i = 0; i < 231; ++i) source += "Q: x\nR: a\nA: b\nA: c\nA: d\n\n";
  parsed = ParseQuestionSource(source);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].line, kMaxQuestionRecords * 6 + 1);
  EXPECT_EQ(parsed.errors[0].message,
            "more than 32768 questions, the most the door can number (this one and the 231 after it)");
}

// Makes slot `s` start with a character other than a space or a mark.
template <typename TextByte>
void GiveText(RecordBytes& r, std::size_t s, TextByte textByte) {
  const TextSlot& slot = kSlots[s];
  const std::size_t length = r[slot.offset];
  std::uint8_t b;
  // Drawn again until it fits: a space could leave the text blank, and a mark as the first byte
  // would turn a question line into an empty or hidden one.
  do b = textByte();
  while (b == ' ' || b == kHiddenLineMark || b == kEmptyLineMark);
  r[slot.offset + 1] = b;
  // A slot with text keeps its length and loses just its first character; an empty one becomes a
  // text of one character.
  if (length == 0) r[slot.offset] = 1;
}

// Records the source can express, drawn so that every byte value turns up in
// every place it may stand: texts of non-control bytes of every length, any
// byte behind them, the marks on empty lines, and the plain one-line question.
RecordBytes RandomRecord(std::mt19937& rng) {
  // Gives 0 to n - 1, and n must be above 0. The plain remainder makes a seed yield the same
  // records with any standard library, which std::uniform_int_distribution does not promise.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto textByte = [&] {
    std::uint8_t b;
    do b = static_cast<std::uint8_t>(pick(256));
    while (net::IsCp437Control(b));
    return b;
  };
  RecordBytes r{};
  for (std::size_t s = 0; s < kSlots.size(); ++s) {
    const TextSlot& slot = kSlots[s];
    std::size_t length = static_cast<std::size_t>(pick(static_cast<int>(slot.capacity) + 1));
    // One draw in eight is forced to an empty or a full slot, since the even draw above would
    // seldom hit these limits.
    if (pick(8) == 0) length = pick(2) ? 0 : slot.capacity;
    r[slot.offset] = static_cast<std::uint8_t>(length);
    // Extra spaces make runs of them, and spaces at either end of a text, frequent; the formatter
    // has to write those so that they survive the parser.
    for (std::size_t i = 0; i < length; ++i) r[slot.offset + 1 + i] = pick(6) == 0 ? ' ' : textByte();
    switch (pick(4)) {
      case 0:
        break;  // zero behind the text
      case 1:
        for (std::size_t i = length; i < slot.capacity; ++i)
          r[slot.offset + 1 + i] = static_cast<std::uint8_t>(pick(256));
        break;
      case 2:
        // With length 0 this is the slot's first stored byte, the one that decides whether a
        // question line is hidden or empty.
        if (length < slot.capacity) r[slot.offset + 1 + length] = pick(2) ? kHiddenLineMark : kEmptyLineMark;
        break;
      case 3:
        // A lone space among zeros, anywhere from the end of the text to the end of the slot. The
        // check on the length keeps pick from dividing by zero when the text fills the slot.
        if (length < slot.capacity)
          r[slot.offset + 1 + length + static_cast<std::size_t>(pick(static_cast<int>(slot.capacity - length)))] = ' ';
        break;
    }
  }
  if (pick(3) == 0) {
    std::fill(r.begin() + 61, r.begin() + 122, 0);
    SetSlot(r, 1, "\\");
  }
  // Every answer has a text and the question shows one, or the source would not build.
  const auto blank = [](const std::u32string& text) { return text.find_first_not_of(U' ') == std::u32string::npos; };
  for (std::size_t s = kQuestionLines; s < kSlots.size(); ++s) {
    if (blank(SlotCharacters(r, s))) GiveText(r, s, textByte);
  }
  if (blank(ShownQuestion(r))) GiveText(r, 0, textByte);
  r[kRightAnswerOffset] = static_cast<std::uint8_t>('1' + pick(4));
  return r;
}

TEST(QuestionSource, RandomRecordsComeBackByteForByte) {
  // The seed is fixed, so a failing record turns up again under the same number in the next run.
  std::mt19937 rng(20241222);
  std::vector<RecordBytes> records;
  for (int i = 0; i < 4000; ++i) records.push_back(RandomRecord(rng));

  std::set<int> textBytes, behindBytes;
  for (const RecordBytes& r : records) {
    for (const TextSlot& slot : kSlots) {
      // Walks the whole slot: positions below the length byte are text, the others lie behind it.
      for (std::size_t i = 0; i < slot.capacity; ++i) {
        (i < r[slot.offset] ? textBytes : behindBytes).insert(r[slot.offset + 1 + i]);
      }
    }
  }
  // Checks the generator, not the parser: 223 different text bytes mean that each one allowed was
  // drawn, so the round trip below leaves no byte value untried.
  ASSERT_EQ(textBytes.size(), 256u - 33u);  // all but the control bytes
  ASSERT_EQ(behindBytes.size(), 256u);

  // The heading has two lines, and both must come out as comments, or the parser would report the
  // second as a line without a tag.
  const std::string text = FormatQuestionSource(records, "random records\nsecond heading line");
  const ParsedSource parsed = ParseQuestionSource(text);
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().line << ": " << parsed.errors.front().message;
  ASSERT_EQ(parsed.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(parsed.records[i], records[i]) << "record " << i + 1;
  // Formatting the parsed records again must give the same text, so a dump that is built and
  // dumped once more does not change.
  EXPECT_EQ(FormatQuestionSource(parsed.records, "random records\nsecond heading line"), text);
}

TEST(QuestionSource, DumpTextReadsLikeTheSource) {
  RecordBytes two = SimpleRecord('4', ";");
  SetSlot(two, 1, "second line\\ with a backslash ");
  RecordBytes hiddenFirst = SimpleRecord('1', "\\");
  SetSlot(hiddenFirst, 1, "only line 2");
  RecordBytes withBehind = SimpleRecord('3', "");
  // The explicit length keeps the zero after the backslash; as a plain literal the string would
  // end before it.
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
