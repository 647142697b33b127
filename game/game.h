// Trivia game: the question file, the question loop with its screen, scoring
// and end conditions, and the timed answer input with the caller's time.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/question_record.h"
#include "base/text.h"

// The game ends after this many unanswered questions in a row, and when the
// caller has this many minutes left or fewer; the closing messages of the
// main sequence tell the caller which of the two it was.
inline constexpr std::uint8_t kTimeoutsToEnd = 13;
inline constexpr std::int16_t kMinutesToEnd = 2;

// Every global of the game back to its state at program load.
void ClearGameState();

// Reads record n of the question file into `record`; false when the read
// failed.  A failed positioning stops the door with its I/O error number.
bool ReadQuestion(std::int16_t n, QuestionRecord& record);

void QuestionLoop();
void ShowTimePlayed();
CountedString<255> PadRight(std::string_view text, std::size_t width);

char TimedAnswer(std::string_view valid);
std::int16_t MinutesLeft();
std::int32_t ElapsedMinutes();
