// Which characters of a question's text are letters, digits or capitals, the
// way a reader of a quiz sees them: ASCII and the accented Latin letters of
// code page 437 are letters; its Greek characters stand in quizzes as signs
// (pi, sigma, the ohm) and count as symbols, as does the florin.
#pragma once

namespace questions {

bool IsLetter(char32_t c);
bool IsCapital(char32_t c);
bool IsDigit(char32_t c);

// Capitals made small; every other character as it is.
char32_t Small(char32_t c);

}  // namespace questions
