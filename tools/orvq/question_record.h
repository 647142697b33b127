// The question tool's view of a record of BWORVAND.DAT, the door's own
// layout (base/question_record.h) as byte offsets: the door reads only the
// first `length` characters of a slot, except that it tests a question
// line's first stored character for the marks "\" (line not shown) and ";"
// (empty line shown) even when the length is 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/question_record.h"

namespace questions {

struct TextSlot {
  std::size_t offset;    // of the length byte
  std::size_t capacity;  // characters after the length byte
  const char* name;
};

inline constexpr std::size_t kQuestionLines = 2;
inline constexpr std::array<TextSlot, kQuestionLines + kAnswerCount> kSlots = {{
    {offsetof(QuestionRecord, questionLine1), kQuestionLineLength, "question line 1"},
    {offsetof(QuestionRecord, questionLine2), kQuestionLineLength, "question line 2"},
    {offsetof(QuestionRecord, answers[0]), kAnswerLength, "answer 1"},
    {offsetof(QuestionRecord, answers[1]), kAnswerLength, "answer 2"},
    {offsetof(QuestionRecord, answers[2]), kAnswerLength, "answer 3"},
    {offsetof(QuestionRecord, answers[3]), kAnswerLength, "answer 4"},
}};
inline constexpr std::size_t kRightAnswerOffset = offsetof(QuestionRecord, rightAnswer);

using RecordBytes = std::array<std::uint8_t, kQuestionRecordSize>;

}  // namespace questions
