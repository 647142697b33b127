/*
 * Checks how the door's text output reaches the caller and the local screen. The colour writers
 * wrap text in ANSI sequences and set the console's text attribute, while DoorWrite passes plain
 * text on, scrolls above a status line and polls the keyboard. These routines work on globals such
 * as CallerInfo and OutputStopped, so each test builds a DoorState before touching them. TakeLocal
 * hands over the bytes written since it was last called, which lets a test check one write at a
 * time.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/records.h"
#include "platform/pc/crt.h"
#include "term/term.h"
#include "tests/support/case_names.h"
#include "tests/support/door_state.h"

namespace {

using testing_support::DoorState;

struct ColorCase {
  const char* what;
  bool ansi;
  ColorCode color;
  bool flash;
  bool line;
  std::string bytes;
  std::uint8_t attr;  // the console's text attribute afterwards, from light grey on blue
};

class ColorWriteTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorWriteTest, WrapsTheTextAndSetsTheLocalColour) {
  const ColorCase& c = GetParam();
  DoorState door;
  CallerInfo.ansiFlag = c.ansi;
  // Light grey on blue is a start that no coloured case ends with, so 0x17 afterwards proves that
  // the attribute was left alone.
  platform::crt::SetTextAttr(0x17);
  if (c.line) {
    ColorWriteLn("X", c.color, c.flash);
  } else {
    ColorWrite("X", c.color, c.flash);
  }
  EXPECT_EQ(door.TakeLocal(), c.bytes) << c.what;
  EXPECT_EQ(platform::crt::TextAttr(), c.attr) << c.what;
}

// A colour replaces the whole attribute with its own foreground on black, plus 0x80 when flashing:
// flashing red gives 0x84. Plain text ignores the flash flag and keeps 0x17, and a code above 7
// clears just the background, leaving 0x07. With ANSI off neither bytes nor attribute change.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorWriteTest,
    ::testing::Values(ColorCase{"blue", true, kBlue, false, false, "\x1b[34;40;1mX\x1b[00;40m", 0x01},
                      ColorCase{"red flashing", true, kRed, true, false, "\x1b[31;40;1m\x1b[5;mX\x1b[00;40m", 0x84},
                      ColorCase{"red again, steady", true, kRed, false, false, "\x1b[31;40;1mX\x1b[00;40m", 0x04},
                      ColorCase{"yellow line: reset after CR LF", true, kYellow, false, true,
                                "\x1b[33;40;1mX\r\n\x1b[00;40m", 0x0E},
                      ColorCase{"white flashing", true, kWhite, true, false, "\x1b[37;40;1m\x1b[5;mX\x1b[00;40m", 0x8F},
                      ColorCase{"green", true, kGreen, false, false, "\x1b[32;40;1mX\x1b[00;40m", 0x02},
                      ColorCase{"cyan", true, kCyan, false, false, "\x1b[36;40;1mX\x1b[00;40m", 0x03},
                      ColorCase{"magenta", true, kMagenta, false, false, "\x1b[35;40;1mX\x1b[00;40m", 0x05},
                      ColorCase{"plain with ANSI on: background kept", true, kPlain, true, false, "X", 0x17},
                      ColorCase{"code above 7: black background", true, 8, false, false, "X", 0x07},
                      ColorCase{"ANSI off", false, kRed, true, false, "X", 0x17},
                      ColorCase{"ANSI off, line", false, kYellow, false, true, "X\r\n", 0x17}),
    testing_support::NameByWhat());

// The limit covers text and sequences together. The opening sequence takes 10 characters and the
// text 240, so 5 of the closing sequence's 8 still fit and its last three, 40m, are lost.
TEST(DoorOutput, AColouredTextIsCutTo255Characters) {
  DoorState door;
  CallerInfo.ansiFlag = true;
  ColorWrite(std::string(240, 'a'), kBlue, false);
  const std::string sent = door.TakeLocal();
  EXPECT_EQ(sent.size(), 255u);
  EXPECT_EQ(sent, "\x1b[34;40;1m" + std::string(240, 'a') + "\x1b[00;");
  ColorWrite(std::string(300, 'b'), kPlain, false);
  EXPECT_EQ(door.TakeLocal(), std::string(255, 'b'));
}

TEST(DoorOutput, ALineFeedOnRow24ScrollsTheWindowAndLeavesRow25) {
  DoorState door;
  auto& screen = door.console();
  screen.SetWindow(1, 25, 80, 25);
  platform::crt::Write("STATUS LINE");
  screen.SetWindow(1, 1, 80, 24);
  DoorWrite("top row\r\n");
  // With the top row that makes 24 line feeds. The first 23 walk down to row 24 and the last
  // scrolls the window once, leaving row 2 at the top.
  for (int row = 2; row <= 24; ++row) DoorWrite("row " + std::to_string(row) + "\r\n");
  EXPECT_EQ(screen.WhereY(), 24);
  EXPECT_EQ(screen.RowText(0).substr(0, 5), "row 2");  // "top row" scrolled away
  EXPECT_EQ(screen.RowText(22).substr(0, 6), "row 24");
  EXPECT_EQ(screen.RowText(24).substr(0, 11), "STATUS LINE");
  DoorWrite("on row 24");
  EXPECT_EQ(screen.RowText(23).substr(0, 9), "on row 24");  // other characters go straight to DOS
}

TEST(DoorOutput, WithoutAStatusLineTheWholeScreenScrolls) {
  DoorState door;
  auto& screen = door.console();
  for (int row = 1; row <= 30; ++row) DoorWrite("line " + std::to_string(row) + "\r\n");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.RowText(23).substr(0, 7), "line 30");
  EXPECT_EQ(screen.RowText(0).substr(0, 6), "line 7");
}

// Runs the same key sequence for each of the three stop keys. Order matters: a write takes a
// single key, so the stop key behind "a" has no effect until the second write.
TEST(DoorOutput, EachWriteTakesOneWaitingKeyAndStopKeysSilenceTheNext) {
  for (std::uint8_t stop : {std::uint8_t{3}, std::uint8_t{11}, std::uint8_t{' '}}) {
    SCOPED_TRACE(static_cast<int>(stop));
    DoorState door;
    door.console().PushKey('a');
    door.console().PushKey(stop);
    door.console().PushKey('b');
    DoorWrite("one");  // takes "a", which is lost
    EXPECT_FALSE(OutputStopped);
    DoorWrite("");  // writes nothing, but takes the stop key
    EXPECT_TRUE(OutputStopped);
    DoorWrite("two");  // silent, yet it still takes one key: "b"
    EXPECT_EQ(door.TakeLocal(), "one");
    EXPECT_FALSE(door.console().KeyWaiting());
    FlushInput();  // the next wait for input switches output on again
    DoorWrite("three");
    EXPECT_EQ(door.TakeLocal(), "three");
  }
}

// An extended key waits as a zero followed by its code. A write takes one byte, so the zero goes
// and 59 stays to be read as an ordinary key.
TEST(DoorOutput, AnExtendedKeyLosesOnlyItsZeroToAWrite) {
  DoorState door;
  door.console().PushExtendedKey(59);
  DoorWrite("x");
  ASSERT_TRUE(door.console().KeyWaiting());
  EXPECT_EQ(door.console().TakeKey(), 59);
}

}  // namespace
