/*
 * Checks the two ways text reaches the modelled PC screen. The DOS path acts as a teletype: it
 * ignores the CRT window, scrolls the whole screen and takes its colours from ANSI sequences. The
 * CRT path stays inside the window and draws with the text attribute. Both share one grid and
 * cursor, so tests mix them to show where they differ. CursorRow and RowText count from 0, while
 * SetWindow, GotoXY and WhereY count from 1.
 */
#include "platform/console/console_model.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

namespace {

using platform::ConsoleModel;

void DosWrite(ConsoleModel& c, const std::string& s) {
  for (char ch : s) c.DosWrite(static_cast<std::uint8_t>(ch));
}

void CrtWrite(ConsoleModel& c, const std::string& s) {
  for (char ch : s) c.CrtWrite(static_cast<std::uint8_t>(ch));
}

TEST(ConsoleTeletype, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  ConsoleModel c;
  c.SetWindow(1, 25, 80, 25);
  CrtWrite(c, "STATUS");
  c.SetWindow(1, 1, 80, 24);
  DosWrite(c, "top\r\n");
  // The first line feed led to row 1, so 23 more reach row 24, the last one, without scrolling.
  for (int i = 0; i < 23; ++i) DosWrite(c, "\r\n");
  EXPECT_EQ(c.CursorRow(), 24);
  EXPECT_EQ(c.RowText(24).substr(0, 6), "STATUS");  // reaching row 25 scrolls nothing yet
  DosWrite(c, "\n");
  EXPECT_EQ(c.RowText(23).substr(0, 6), "STATUS");  // the teletype ignores the window
  EXPECT_EQ(c.RowText(0).substr(0, 3), "   ");
}

TEST(ConsoleTeletype, WrapsAtColumnEightyAndKeepsBackspaceInsideTheRow) {
  ConsoleModel c;
  DosWrite(c, std::string(80, 'x'));
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CursorColumn(), 0);
  // The cursor stands at column 0 after the wrap, so both backspaces must stay there instead of
  // climbing to the row above.
  DosWrite(c, "\b\bab\r");
  EXPECT_EQ(c.CursorColumn(), 0);
  EXPECT_EQ(c.RowText(1).substr(0, 2), "ab");
  DosWrite(c, "\a");
  EXPECT_EQ(c.BellCount(), 1);
}

TEST(ConsoleCrt, NewLineAtTheWindowBottomScrollsOnlyTheWindow) {
  ConsoleModel c;
  c.SetWindow(1, 25, 80, 25);
  CrtWrite(c, "STATUS");
  c.SetWindow(1, 1, 80, 24);
  CrtWrite(c, "first\r\n");
  c.GotoXY(1, 24);
  // Written on window row 24, index 23; the line feed scrolls it to index 22 while row 25 stays
  // put.
  CrtWrite(c, "bottom\r\n");
  EXPECT_EQ(c.RowText(0).substr(0, 5), "     ");
  EXPECT_EQ(c.RowText(22).substr(0, 6), "bottom");
  EXPECT_EQ(c.RowText(24).substr(0, 6), "STATUS");
  EXPECT_EQ(c.WhereY(), 24);
}

TEST(ConsoleCrt, TextColorKeepsBackgroundAndTextBackgroundKeepsForeground) {
  ConsoleModel c;
  c.TextBackground(1);
  // Adding 128 asks for blinking, bit 0x80 of the attribute, which must also survive the change of
  // background below.
  c.TextColor(14 + 128);
  EXPECT_EQ(c.TextAttr(), 0x80 | 0x10 | 14);
  c.TextBackground(0);
  EXPECT_EQ(c.TextAttr(), 0x80 | 14);
  c.ClearWindow();
  EXPECT_EQ(c.At(10, 10).attr, 0x80 | 14);
}

// The expected attribute is made of colour, 0x08 for bright and 0x80 for blinking: bright blinking
// red is 0x04 + 0x08 + 0x80 = 0x8C.
struct SgrCase {
  const char* what;
  const char* sequence;
  std::uint8_t attr;
};

class ConsoleAnsi : public ::testing::TestWithParam<SgrCase> {};

TEST_P(ConsoleAnsi, DrawsWithItsOwnColour) {
  ConsoleModel c;
  c.SetTextAttr(0x1E);  // the CRT colour does not reach the DOS path
  DosWrite(c, std::string(GetParam().sequence) + "X");
  EXPECT_EQ(c.At(0, 0).ch, 'X');
  EXPECT_EQ(c.At(0, 0).attr, GetParam().attr);
  EXPECT_EQ(c.CursorColumn(), 1);  // the sequence itself takes no cells
}

INSTANTIATE_TEST_SUITE_P(Sequences, ConsoleAnsi,
                         ::testing::Values(SgrCase{"no sequence", "", 0x07},
                                           SgrCase{"bright blue", "\x1b[34;40;1m", 0x09},
                                           SgrCase{"yellow", "\x1b[33;40;1m", 0x0E},
                                           SgrCase{"bright red blinking", "\x1b[31;40;1m\x1b[5m", 0x8C},
                                           // an empty parameter is 0, which resets the colour
                                           SgrCase{"empty parameter resets", "\x1b[31;40;1m\x1b[5;m", 0x07},
                                           SgrCase{"reset after magenta", "\x1b[35;40;1m\x1b[00;40m", 0x07},
                                           SgrCase{"reverse", "\x1b[7m", 0x70}),
                         testing_support::NameByWhat());

}  // namespace
