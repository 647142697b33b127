// The sysop's status list: UTF-8 text whose columns line up on a terminal
// whatever characters the callers' names have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/orvandiq-server/status_text.h"
#include "tests/support/tmux_session.h"

namespace {

// The terminal column at which `text` starts in a UTF-8 line, or -1.
int ColumnOf(const std::string& line, const std::string& text) {
  const std::size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  int columns = 0;
  for (std::size_t i = 0; i < at; ++i) columns += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return columns;
}

TEST(StatusTable, NamesAreUtf8AndTheColumnsLineUpByCharacters) {
  const std::vector<server::StatusRow> rows = {
      {1, "Ada", "telnet", "127.0.0.1", 0, 3, 1},
      {2, "Zo\x89", "telnet", "127.0.0.2", 0, -1, -1},                     // Zoë
      {3, "\xC9\xCD\xCD\xBB J\x94rg \x82\x82", "rlogin", "::1", 0, 0, 0},  // ╔══╗ Jörg éé
      {4, std::string(25, '\x8E'), "web", "10.0.0.1", 0, 20, 5},           // 25 of Ä, the longest name
  };
  const std::string text = server::StatusTable(rows, "4 of 32 nodes in use");
  const std::vector<std::string> lines = testing_support::Lines(text);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_NE(lines[2].find("Zo\xC3\xAB"), std::string::npos) << "UTF-8, not the code page's byte";
  EXPECT_NE(lines[3].find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 J\xC3\xB6rg"), std::string::npos);
  EXPECT_EQ(text.find('\x89'), std::string::npos);
  const int via = ColumnOf(lines[0], "via");
  ASSERT_GT(via, 0);
  EXPECT_EQ(ColumnOf(lines[1], "telnet"), via);
  EXPECT_EQ(ColumnOf(lines[2], "telnet"), via);
  EXPECT_EQ(ColumnOf(lines[3], "rlogin"), via);
  EXPECT_EQ(ColumnOf(lines[4], "web"), via);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 12), "    -      -");
  EXPECT_EQ(lines[5], "4 of 32 nodes in use");
}

TEST(StatusTable, PaddingCountsCharactersNotBytes) {
  EXPECT_EQ(server::PaddedToWidth("Zo\xC3\xAB", 5), "Zo\xC3\xAB  ");
  EXPECT_EQ(server::PaddedToWidth("abcdef", 3), "abcdef");
}

}  // namespace
