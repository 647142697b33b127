#include "tools/orvq/eight_bit_text.h"

#include <array>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"
#include "tools/orvq/letters.h"

namespace questions {
namespace {

constexpr char32_t kNothing = 0xFFFD;

// Windows-1252 for 80h-9Fh, where it differs from Latin-1; the five bytes it
// leaves undefined are kNothing.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, kNothing, 0x201A,   0x0192, 0x201E,   0x2026,   0x2020, 0x2021,   0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152,   kNothing, 0x017D, kNothing, kNothing, 0x2018, 0x2019,   0x201C, 0x201D, 0x2022,
    0x2013, 0x2014,   0x02DC,   0x2122, 0x0161,   0x203A,   0x0153, kNothing, 0x017E, 0x0178,
};

constexpr CodePage kPages[] = {CodePage::kCp437, CodePage::kLatin1, CodePage::kWindows1252};

// Each code page's names, in the order of CodePage.
struct PageNames {
  const char* name;   // for a reader
  const char* iconv;  // for iconv -f
};
constexpr PageNames kNames[] = {
    {"code page 437", "CP437"}, {"Latin-1 (ISO 8859-1)", "LATIN1"}, {"Windows-1252", "WINDOWS-1252"}};

// A byte's neighbours, as far as they tell what it is.  A byte beyond ASCII
// beside it is taken for a letter: it is most likely one in any code page.
struct Neighbours {
  bool letterBefore, lowerBefore, letterAfter, lowerAfter, digitBefore, digitAfter, spaceBefore, spaceAfter;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool IsLowerOrHigh(char c) { return (c >= 'a' && c <= 'z') || IsHigh(c); }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsSpaceOrEnd(char c) { return c == ' ' || c == '\0' || c == '\n' || c == '\r' || c == '\t'; }

Neighbours NeighboursOf(std::string_view text, std::size_t at) {
  const char before = at > 0 ? text[at - 1] : '\0';
  const char after = at + 1 < text.size() ? text[at + 1] : '\0';
  return {IsAsciiLetter(before) || IsHigh(before),
          IsLowerOrHigh(before),
          IsAsciiLetter(after) || IsHigh(after),
          IsLowerOrHigh(after),
          IsDigitChar(before),
          IsDigitChar(after),
          IsSpaceOrEnd(before),
          IsSpaceOrEnd(after)};
}

bool IsUpper(char32_t c) { return IsCapital(c) || c == 0x0160 || c == 0x0152 || c == 0x017D || c == 0x0178; }

bool IsLetterOrAccented(char32_t c) {
  // Letters of the code pages beyond Latin-1's range: ƒ Š š Œ œ Ž ž Ÿ.
  return IsLetter(c) || c == 0x0192 || c == 0x0160 || c == 0x0161 || c == 0x0152 || c == 0x0153 || c == 0x017D ||
         c == 0x017E || c == 0x0178;
}

// How well character `c` fits where it stands: 2 well, 1 maybe, 0 not at
// all, below 0 for a character no text holds.
int Fit(char32_t c, const Neighbours& n) {
  if (c == kNothing || (c >= 0x80 && c < 0xA0)) return -3;
  if (IsLetterOrAccented(c)) {
    // A small letter goes inside a word, a capital at its start.
    if (IsUpper(c)) return !n.letterBefore && n.lowerAfter ? 2 : 0;
    return (n.letterBefore ? 1 : 0) + (n.letterAfter ? 1 : 0);
  }
  switch (c) {
    case U'‘':
    case U'“':
    case U'„':
    case U'‚':
      return !n.letterBefore && (n.letterAfter || n.digitAfter) ? 2 : 0;
    case U'”':
      return n.letterBefore || n.digitBefore ? (n.letterAfter ? 0 : 2) : 0;
    case U'’':
      return n.letterBefore ? (n.letterAfter ? 2 : 1) : 0;
    case U'–':
    case U'—':
      return n.spaceBefore && n.spaceAfter ? 2 : (n.digitBefore && n.digitAfter ? 1 : 0);
    case U'…':
      return n.letterBefore ? 2 : 0;
    case U'°':
      return n.digitBefore ? 2 : 0;
    case U'£':
    case U'€':
    case U'¥':
    case U'¢':
      return n.digitAfter || n.digitBefore ? 2 : 0;
    case U'½':
    case U'¼':
    case U'¾':
    case U'²':
    case U'³':
      return n.digitBefore || n.spaceBefore ? 1 : 0;
    case U'¿':
    case U'¡':
    case U'«':
      return n.letterAfter ? 1 : 0;
    case U'»':
      return n.letterBefore ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

char32_t CharacterIn(CodePage page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (page) {
    case CodePage::kCp437:
      return net::Cp437ToUnicode(byte);
    case CodePage::kLatin1:
      return byte;  // 80h-9Fh are the C1 controls
    case CodePage::kWindows1252:
      return byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
  }
  return kNothing;
}

EightBitGuess GuessEightBitText(std::string_view source) {
  EightBitGuess guess;
  std::array<int, 3> score{};
  std::string_view rest = source;
  while (!rest.empty()) {
    const std::size_t at = source.size() - rest.size();
    if (!IsHigh(rest.front())) {
      rest.remove_prefix(1);
      continue;
    }
    if (net::TakeUtf8(rest)) {
      guess.mixed = true;
      continue;
    }
    rest = source.substr(at + 1);  // the one byte that is no UTF-8
    const Neighbours neighbours = NeighboursOf(source, at);
    for (std::size_t p = 0; p < score.size(); ++p) {
      score[p] += Fit(CharacterIn(kPages[p], static_cast<std::uint8_t>(source[at])), neighbours);
    }
  }
  std::size_t best = 0;
  for (std::size_t p = 1; p < score.size(); ++p) {
    if (score[p] > score[best]) best = p;
  }
  guess.page = kPages[best];
  return guess;
}

const char* CodePageName(CodePage page) { return kNames[static_cast<std::size_t>(page)].name; }

const char* IconvName(CodePage page) { return kNames[static_cast<std::size_t>(page)].iconv; }

}  // namespace questions
