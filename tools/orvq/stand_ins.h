// What an author may write for a character that code page 437 lacks: the
// typographer's quotes and dashes an editor puts in by itself, signs such as
// the euro, and letters whose accent the code page does not have.
#pragma once

#include <string>

namespace questions {

// The UTF-8 text to write instead of `c`, all of it in code page 437; empty
// when there is no fair stand-in (a Chinese character, say).
std::string StandInFor(char32_t c);

// Pictographs and the joiners and selectors that build them: a quiz says
// these in words.
bool IsEmoji(char32_t c);

}  // namespace questions
