// The terminal console in a real terminal: the console demo in a tmux pane.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

using testing_support::ColumnText;
using testing_support::LastColumns;
using testing_support::Lines;
using testing_support::Repeat;
using testing_support::TmuxSession;

// The session runs its command through a shell, as the "echo; echo;" prefix further down shows;
// the quotes keep a path with spaces in one piece.
const std::string kDemo = std::string("'") + ORVANDIQ_CONSOLE_DEMO + "'";

class TerminalInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine without a usable tmux
    // reports skipped tests, not failures.
    const std::string why = TmuxSession::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(TerminalInTmux, BoxIsDrawnKeysArriveAndShiftF1EndsWithCodeOne) {
  TmuxSession tmux(kDemo, 80, 25);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  // The demo draws in its own process, so the screen may be read only once this text is there.
  ASSERT_TRUE(tmux.WaitForText("Ctrl-E ends")) << tmux.Capture();

  const std::vector<std::string> lines = Lines(tmux.Capture());
  // Fatal, because rows up to index 13 are read below.
  ASSERT_GE(lines.size(), 14u);
  const std::string pad(9, ' ');
  // Nine blanks, a corner, 59 bars and a corner make a box 70 columns wide.
  EXPECT_EQ(lines[2], pad + "╔" + Repeat("═", 59) + "╗");
  for (int row = 3; row < 13; ++row) {
    // Picked by column, not by byte, since the box glyphs take several bytes each in UTF-8.
    EXPECT_EQ(ColumnText(lines[row], 0, 10), pad + "║") << row;
    EXPECT_EQ(LastColumns(lines[row], 1), "║") << row;
  }
  EXPECT_EQ(lines[13], pad + "╚" + Repeat("═", 59) + "╝");
  EXPECT_NE(lines[3].find("Orvandiq console demo  CP437: ☺ ♥ ■ ░▒▓ é ß £"), std::string::npos);

  // Bright yellow on blue, as the demo's ANSI title asks for.
  const std::string coloured = tmux.CaptureWithAttributes();
  // SGR 93 is bright yellow and 44 a blue background. They are looked for separately, so the way
  // tmux groups its attributes does not matter.
  EXPECT_NE(coloured.find("93m"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("44m"), std::string::npos) << coloured;

  struct Sent {
    std::vector<std::string> keys;  // tmux key names; empty for `literal`
    std::string literal;
    // Extended keys show a leading 0, as in "0 59" for F1, and plain ones only their code; é shows
    // as 130, its CP437 code.
    std::string shown;  // the demo's line for the key, without its number
  };
  const std::vector<Sent> sent = {
      {{"a"}, "", "97"},       {{"F1"}, "", "0 59"},     {{"F5"}, "", "0 63"},   {{"F10"}, "", "0 68"},
      {{"F11"}, "", "0 133"},  {{"F12"}, "", "0 134"},   {{"S-F2"}, "", "0 85"}, {{"S-F5"}, "", "0 88"},
      {{"S-F9"}, "", "0 92"},  {{"S-F12"}, "", "0 136"}, {{"Up"}, "", "0 72"},   {{"Down"}, "", "0 80"},
      {{"Left"}, "", "0 75"},  {{"Right"}, "", "0 77"},  {{"Home"}, "", "0 71"}, {{"End"}, "", "0 79"},
      {{"PPage"}, "", "0 73"}, {{"NPage"}, "", "0 81"},  {{"IC"}, "", "0 82"},   {{"DC"}, "", "0 83"},
      {{"Enter"}, "", "13"},   {{"BSpace"}, "", "8"},    {{"C-c"}, "", "3"},     {{"Escape"}, "", "27"},
      {{}, "é", "130"},        {{"Q"}, "", "81"},
  };
  int number = 0;
  for (const Sent& s : sent) {
    ++number;
    if (s.keys.empty()) {
      tmux.SendLiteral(s.literal);
    } else {
      tmux.SendKeys({s.keys[0]});
    }
    std::string line = "#";
    line += std::to_string(number);
    line += ": ";
    line += s.shown;
    // The space closes the number: without it, "#22: 8" for Backspace would also match a wrong 80
    // or 88.
    line += ' ';
    // Waiting for each line before the next key keeps the count in step, and gives a lone Escape
    // time to be taken as a key.
    EXPECT_TRUE(tmux.WaitForText(line)) << (s.keys.empty() ? s.literal : s.keys[0]) << " should show " << line << "\n"
                                        << tmux.Capture();
  }

  // Checked while the demo still runs, so that the check after the exit shows a real change.
  EXPECT_TRUE(tmux.AlternateScreenOn());
  tmux.SendKeys({"S-F1"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 1);
  EXPECT_FALSE(tmux.AlternateScreenOn()) << "the alternate screen is left";
}

TEST_F(TerminalInTmux, SmallTerminalShowsTheCutScreenAndSaysSo) {
  // Two lines first, so the closing note is not the top line that tmux
  // scrolls away when it marks the pane dead.
  TmuxSession tmux("echo; echo; " + kDemo, 60, 12);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForText("Terminal 60x12 is smaller than 80x25: the screen is cut.")) << tmux.Capture();
  const std::vector<std::string> lines = Lines(tmux.Capture());
  ASSERT_EQ(lines.size(), 12u);
  // 9 + 1 + 50 fills the 60 columns, leaving no room for the right corner.
  EXPECT_EQ(lines[2], std::string(9, ' ') + "╔" + Repeat("═", 50));  // cut at the right edge
  EXPECT_EQ(ColumnText(lines[10], 0, 10), std::string(9, ' ') + "║");
  // Ctrl-E ends the demo with status 0, where Shift-F1 gives 1.
  tmux.SendKeys({"C-e"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  EXPECT_NE(tmux.Capture().find("The terminal was 60x12, under 80x25: the screen was cut."), std::string::npos)
      << tmux.Capture();
}

TEST_F(TerminalInTmux, ResizingRedrawsTheScreen) {
  TmuxSession tmux(kDemo, 80, 25);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForText("Ctrl-E ends")) << tmux.Capture();
  tmux.Resize(60, 18);
  ASSERT_TRUE(tmux.WaitForText("Terminal 60x18 is smaller")) << tmux.Capture();
  tmux.Resize(90, 30);
  // This border needs 70 columns, so it cannot be left over from the 60-column screen; seeing it
  // means the redraw has happened.
  ASSERT_TRUE(tmux.WaitForText("╚" + Repeat("═", 59) + "╝")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("is smaller"), std::string::npos) << tmux.Capture();
  const std::vector<std::string> lines = Lines(tmux.Capture());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], std::string(9, ' ') + "╔" + Repeat("═", 59) + "╗");
  tmux.SendKeys({"S-F1"});
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 1);
}

}  // namespace
