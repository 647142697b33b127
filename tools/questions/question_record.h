// The layout of one record of BWORVAND.DAT: two question lines and four
// answers, each a length byte and a fixed slot of characters, then the right
// answer as the digit "1" to "4".  The door reads only the first `length`
// characters of a slot, except that it tests a question line's first stored
// character for the marks "\" (line not shown) and ";" (empty line shown)
// even when the length is 0.  The file has no header: record n starts at
// byte 247 * n.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace questions {

inline constexpr std::size_t kRecordSize = 247;
inline constexpr std::size_t kMaxRecords = 32768;  // record numbers fit 16 bits

struct TextSlot {
  std::size_t offset;    // of the length byte
  std::size_t capacity;  // characters after the length byte
  const char* name;
};

inline constexpr std::size_t kQuestionLines = 2;
inline constexpr std::size_t kAnswers = 4;
inline constexpr std::size_t kQuestionLineLength = 60;
inline constexpr std::size_t kAnswerLength = 30;
inline constexpr std::array<TextSlot, kQuestionLines + kAnswers> kSlots = {{
    {0, kQuestionLineLength, "question line 1"},
    {61, kQuestionLineLength, "question line 2"},
    {122, kAnswerLength, "answer 1"},
    {153, kAnswerLength, "answer 2"},
    {184, kAnswerLength, "answer 3"},
    {215, kAnswerLength, "answer 4"},
}};
inline constexpr std::size_t kRightAnswerOffset = 246;

inline constexpr std::uint8_t kHiddenMark = '\\';
inline constexpr std::uint8_t kEmptyLineMark = ';';

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// Bytes that would act on the caller's terminal or the local screen instead of
// showing as a character.
inline bool IsControlByte(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

}  // namespace questions
