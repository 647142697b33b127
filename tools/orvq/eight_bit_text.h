// A source saved in an 8-bit code page instead of UTF-8, as DOS and older
// Windows editors save text: which one it most likely is, so that the
// author can be told how to convert it.
//
// The guess reads every byte that is not part of valid UTF-8 as each code
// page would show it and scores how well that fits beside its neighbours: a
// small letter inside a word, a capital at a word's start, an opening quote
// before a word and a closing one after it, a degree sign after a number.  A
// character no text holds (a C1 control, a byte Windows-1252 leaves
// undefined) counts against the code page.  Code page 437 wins ties, as the
// door's own character set; Latin-1 wins ties with Windows-1252, being the
// narrower claim.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace questions {

enum class CodePage { kCp437, kLatin1, kWindows1252 };

struct EightBitGuess {
  CodePage page = CodePage::kCp437;
  bool mixed = false;  // the source holds valid UTF-8 beyond ASCII as well
};

EightBitGuess GuessEightBitText(std::string_view source);

// "code page 437", "Latin-1 (ISO 8859-1)", "Windows-1252".
const char* CodePageName(CodePage page);

// The name iconv knows it by: "CP437", "LATIN1", "WINDOWS-1252".
const char* IconvName(CodePage page);

// What `byte` stands for in `page`; U+FFFD where the code page has nothing.
char32_t CharacterIn(CodePage page, std::uint8_t byte);

}  // namespace questions
