#include "platform/console/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"
#include "tests/support/text.h"

namespace {

using platform::ConsoleModel;
using platform::SgrForAttribute;
using platform::StyleForTerminal;
using platform::TerminalScreen;
using platform::TerminalStyle;
using testing_support::Occurrences;

constexpr TerminalStyle kColor{true, false};

std::string Render(TerminalScreen& screen, const ConsoleModel& model) {
  std::string out;
  screen.Render(model, out);
  return out;
}

// Puts `ch` at a 0-based cell with `attr`, leaving the cursor after it.
void Put(ConsoleModel& model, int row, int column, std::uint8_t ch, std::uint8_t attr) {
  model.GotoXY(column + 1, row + 1);
  model.SetTextAttr(attr);
  model.CrtWrite(ch);
}

TEST(TerminalScreen, FirstRenderClearsAndDrawsEveryCellThenNothingUntilAChange) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  const std::string first = Render(screen, model);
  EXPECT_EQ(first.substr(0, 8), "\x1b[0m\x1b[2J");
  EXPECT_EQ(Occurrences(first, " "), 80u * 25u);
  EXPECT_EQ(Occurrences(first, "\x1b[0;37;40m"), 1u);  // one SGR for a screen of one attribute
  EXPECT_EQ(Occurrences(first, "H"), 26u);             // a move to each row's start, one to the cursor
  EXPECT_FALSE(screen.Dirty(model));
  EXPECT_EQ(Render(screen, model), "");
}

TEST(TerminalScreen, OneChangedCellWritesOnlyThatCell) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  Render(screen, model);
  Put(model, 4, 9, 0xC9, 0x1E);
  // Move there, yellow on blue, the glyph; the cursor is then right after it
  // on both sides, so it needs no move.
  EXPECT_EQ(Render(screen, model), "\x1b[5;10H\x1b[0;93;44m\xe2\x95\x94");
  Put(model, 4, 10, 0xCD, 0x1E);
  EXPECT_EQ(Render(screen, model), "\xe2\x95\x90");  // same attribute, cursor already there
  model.GotoXY(1, 1);
  EXPECT_EQ(Render(screen, model), "\x1b[1H");
}

TEST(TerminalScreen, CursorGoesWhereThePcCursorIs) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  Render(screen, model);
  model.GotoXY(30, 12);
  EXPECT_EQ(Render(screen, model), "\x1b[12;30H");
  model.SetWindow(41, 21, 80, 25);
  model.GotoXY(40, 5);
  EXPECT_EQ(Render(screen, model), "\x1b[25;80H");
}

TEST(TerminalScreen, EveryCp437ByteComesOutAsItsGlyphInUtf8) {
  for (int b = 0; b < 256; ++b) {
    // Bell, backspace, line feed and carriage return act instead of showing.
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;
    ConsoleModel model;
    TerminalScreen screen(kColor);
    Render(screen, model);
    Put(model, 0, 0, static_cast<std::uint8_t>(b), 0x07);
    std::string glyph;
    net::AppendUtf8(glyph, net::Cp437Glyph(static_cast<std::uint8_t>(b)));
    // The terminal's cursor is on the cell already and ends where the PC's does.
    EXPECT_EQ(Render(screen, model), b == ' ' ? "\x1b[1;2H" : glyph) << b;
  }
}

TEST(TerminalScreen, ScrollRedrawsTheCellsThatChanged) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  model.GotoXY(1, 25);
  for (char c : std::string("bottom")) model.CrtWrite(static_cast<std::uint8_t>(c));
  Render(screen, model);
  model.CrtWrite('\r');
  model.CrtWrite('\n');
  const std::string out = Render(screen, model);
  EXPECT_NE(out.find("\x1b[24Hbottom"), std::string::npos);
  EXPECT_NE(out.find("\x1b[25H      "), std::string::npos);
}

struct SgrCase {
  std::uint8_t attr;
  const char* color;
  const char* linux;
  const char* mono;
};

TEST(TerminalScreen, PcAttributesBecomeSgr) {
  const TerminalStyle linuxConsole{true, true};
  const TerminalStyle mono{false, false};
  const SgrCase cases[] = {
      {0x07, "\x1b[0;37;40m", "\x1b[0;37;40m", "\x1b[0m"},
      {0x01, "\x1b[0;34;40m", "\x1b[0;34;40m", "\x1b[0m"},  // PC 1 is blue
      {0x02, "\x1b[0;32;40m", "\x1b[0;32;40m", "\x1b[0m"},
      {0x03, "\x1b[0;36;40m", "\x1b[0;36;40m", "\x1b[0m"},  // cyan
      {0x04, "\x1b[0;31;40m", "\x1b[0;31;40m", "\x1b[0m"},  // PC 4 is red
      {0x05, "\x1b[0;35;40m", "\x1b[0;35;40m", "\x1b[0m"},
      {0x06, "\x1b[0;33;40m", "\x1b[0;33;40m", "\x1b[0m"},      // brown
      {0x08, "\x1b[0;90;40m", "\x1b[0;1;30;40m", "\x1b[0;1m"},  // dark grey
      {0x0C, "\x1b[0;91;40m", "\x1b[0;1;31;40m", "\x1b[0;1m"},
      {0x0E, "\x1b[0;93;40m", "\x1b[0;1;33;40m", "\x1b[0;1m"},  // yellow
      {0x0F, "\x1b[0;97;40m", "\x1b[0;1;37;40m", "\x1b[0;1m"},
      {0x1F, "\x1b[0;97;44m", "\x1b[0;1;37;44m", "\x1b[0;1;7m"},  // white on blue
      {0x40, "\x1b[0;30;41m", "\x1b[0;30;41m", "\x1b[0;7m"},      // black on red
      {0x70, "\x1b[0;30;47m", "\x1b[0;30;47m", "\x1b[0;7m"},
      {0x8E, "\x1b[0;93;40;5m", "\x1b[0;1;33;40;5m", "\x1b[0;1;5m"},  // blinking yellow
      {0xF1, "\x1b[0;34;47;5m", "\x1b[0;34;47;5m", "\x1b[0;7;5m"},
  };
  for (const SgrCase& c : cases) {
    EXPECT_EQ(SgrForAttribute(c.attr, kColor), c.color) << int(c.attr);
    EXPECT_EQ(SgrForAttribute(c.attr, linuxConsole), c.linux) << int(c.attr);
    EXPECT_EQ(SgrForAttribute(c.attr, mono), c.mono) << int(c.attr);
  }
}

TEST(TerminalScreen, StyleFollowsTheTerminalType) {
  const std::pair<const char*, TerminalStyle> cases[] = {
      {"xterm", {true, false}},         {"xterm-256color", {true, false}}, {"screen", {true, false}},
      {"tmux-256color", {true, false}}, {"rxvt-unicode", {true, false}},   {"vte-256color", {true, false}},
      {"linux", {true, true}},          {"linux-m", {false, true}},        {"xterm-mono", {false, false}},
      {"vt100", {false, false}},        {"vt220", {false, false}},         {"dumb", {false, false}}};
  for (const auto& [term, style] : cases) {
    EXPECT_EQ(StyleForTerminal(term).color, style.color) << term;
    EXPECT_EQ(StyleForTerminal(term).brightAsBold, style.brightAsBold) << term;
  }
}

TEST(TerminalScreen, SmallTerminalShowsTheTopLeftAndANoticeOnItsLastRow) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  screen.SetSize(20, 60);
  EXPECT_TRUE(screen.Clipped());
  screen.SetNotice("cut");
  const std::string first = Render(screen, model);
  EXPECT_EQ(Occurrences(first, " "), 60u * 19u + 57u);  // 19 rows of screen, the notice row padded
  EXPECT_NE(first.find("\x1b[20H\x1b[0;7mcut "), std::string::npos);

  Put(model, 5, 70, 'R', 0x07);                   // right of the terminal
  Put(model, 22, 3, 'B', 0x07);                   // below it
  EXPECT_EQ(Render(screen, model), "\x1b[?25l");  // nothing to draw; the cursor is off the terminal
  Put(model, 19, 2, 'N', 0x07);                   // under the notice
  model.GotoXY(1, 1);
  EXPECT_EQ(Render(screen, model), "\x1b[?25h");  // the terminal cursor stayed there

  screen.ClearNotice();
  const std::string after = Render(screen, model);
  EXPECT_EQ(after.substr(0, 12), "\x1b[20H\x1b[0m\x1b[K");
  EXPECT_NE(after.find("N"), std::string::npos);
  EXPECT_EQ(Occurrences(after, " "), 59u);
}

TEST(TerminalScreen, NoticeGoesBeneathTheScreenWhenThereIsARowToSpare) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  screen.SetSize(30, 70);
  screen.SetNotice("narrow");
  const std::string out = Render(screen, model);
  EXPECT_NE(out.find("\x1b[26H\x1b[0;7mnarrow"), std::string::npos);
  EXPECT_EQ(Occurrences(out, " "), 70u * 25u + 64u);
}

TEST(TerminalScreen, ResizeAndInvalidateDrawEverythingAnew) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  Render(screen, model);
  screen.SetSize(25, 80);
  EXPECT_EQ(Render(screen, model), "");  // same size: nothing
  screen.SetSize(40, 100);
  EXPECT_EQ(Occurrences(Render(screen, model), " "), 80u * 25u);
  screen.Invalidate();
  EXPECT_EQ(Occurrences(Render(screen, model), "\x1b[2J"), 1u);
}

TEST(TerminalScreen, BellsRungSinceTheLastRenderSoundOnce) {
  ConsoleModel model;
  TerminalScreen screen(kColor);
  model.CrtWrite(7);
  Render(screen, model);  // a bell from before the terminal was there is not heard
  model.CrtWrite(7);
  model.CrtWrite(7);
  EXPECT_TRUE(screen.Dirty(model));
  EXPECT_EQ(Render(screen, model), "\a");
}

}  // namespace
