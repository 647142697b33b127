// Trivia game: the question file, the question loop with its screen, scoring
// and end conditions, and the timed answer input with the caller's time.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

inline constexpr std::uint16_t kQuestionRecordSize = 247;

#pragma pack(push, 1)
struct QuestionRecord {
  CountedString<60> questionLine1;
  CountedString<60> questionLine2;
  CountedString<30> answers[4];
  char rightAnswer;  // "1" to "4"
};
#pragma pack(pop)
static_assert(sizeof(QuestionRecord) == kQuestionRecordSize, "a question record is 247 bytes on disk");

// Control marks: the first stored character of a question line.
inline constexpr char kHiddenLineMark = '\\';
inline constexpr char kEmptyLineMark = ';';

// Reads record n of the question file into `record`; false when the read
// failed.  A failed positioning stops the door with its I/O error number.
bool ReadQuestion(std::int16_t n, QuestionRecord& record);

void QuestionLoop();
void ShowTimePlayed();
CountedString<255> PadRight(std::string_view text, std::size_t width);

char TimedAnswer(std::string_view valid);
std::int16_t MinutesLeft();
std::int32_t ElapsedMinutes();
