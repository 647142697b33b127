// One record of the question file BWORVAND.DAT as it lies on disk: two
// question lines and four answers, each a length byte and a fixed slot of
// characters, then the right answer as the digit "1" to "4".  The file has no
// header: record n starts at byte 247 * n.  The door reads it and the
// question tool writes it from this one layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

inline constexpr std::size_t kQuestionLineLength = 60;
inline constexpr std::size_t kAnswerLength = 30;
inline constexpr std::size_t kAnswerCount = 4;

#pragma pack(push, 1)
struct QuestionRecord {
  CountedString<kQuestionLineLength> questionLine1;
  CountedString<kQuestionLineLength> questionLine2;
  CountedString<kAnswerLength> answers[kAnswerCount];
  char rightAnswer;  // "1" to "4"
};
#pragma pack(pop)

inline constexpr std::uint16_t kQuestionRecordSize = 247;
static_assert(sizeof(QuestionRecord) == kQuestionRecordSize, "a question record is 247 bytes on disk");
// Record numbers are 16-bit: the door uses at most this many records.
inline constexpr std::int32_t kMaxQuestionRecords = 32768;

// Control marks: the first stored character of a question line, tested even
// when the line's length is 0.
inline constexpr char kHiddenLineMark = '\\';  // the line is not shown
inline constexpr char kEmptyLineMark = ';';    // the line shows as an empty line
