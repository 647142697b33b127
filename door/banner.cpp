/*
 * Draws the title box in yellow: a top frame line, the content lines and a bottom frame line, each
 * 47 characters wide, 45 inside and one border on either side.
 */
#include "base/records.h"
#include "door/door.h"
#include "term/term.h"

namespace {

constexpr std::size_t kContentWidth = 45;
constexpr char kTopLeft = '\xC9';
constexpr char kHorizontal = '\xCD';
constexpr char kTopRight = '\xBB';
constexpr char kVertical = '\xBA';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';

constexpr std::string_view kContentLines[] = {
    "  >>>>>>> ORVANDIQ <<<<<<<",
    "                 Release 1.0                 ",
    "  Orvandiq For BRAMWELT Doors",
    "  Questions, answers and a ticking clock",
    "  Made for the sysops who keep boards alive",
    "  Play fair, answer fast and have fun!",
};

void ShowFrameLine(char left, char right) {
  CountedString<kContentWidth + 2> line;
  line.Append(left);
  for (std::size_t i = 0; i < kContentWidth; ++i) line.Append(kHorizontal);
  line.Append(right);
  ColorWriteLn(line, kYellow, false);
}

void ShowContentLine(std::string_view content) {
  CountedString<kContentWidth + 2> line;
  line.Append(kVertical);
  // Text beyond 45 characters is cut. Shorter text is padded until border and text make 46, so the
  // closing border lands in column 47: a text of 26 characters gets 19 blanks.
  line.Append(content.substr(0, kContentWidth));
  while (line.length < kContentWidth + 1) line.Append(' ');
  line.Append(kVertical);
  ColorWriteLn(line, kYellow, false);
}

}  // namespace

void ShowBanner() {
  ShowFrameLine(kTopLeft, kTopRight);
  for (std::string_view content : kContentLines) ShowContentLine(content);
  ShowFrameLine(kBottomLeft, kBottomRight);
}
