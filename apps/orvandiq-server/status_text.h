// The sysop's status list as `orvandiq-server status` prints it: a row for
// each node, then the totals.  Its text is UTF-8 and its columns line up on
// a terminal, a name of accented letters or box characters taking as many
// columns as it has characters.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace server {

struct StatusRow {
  int number = 0;
  std::string name;  // CP437, as the drop file has it
  std::string via;   // telnet, rlogin, web
  std::string from;  // the caller's address
  std::time_t since = 0;
  int right = -1;  // -1: the screen does not show it
  int wrong = -1;
};

std::string StatusTable(const std::vector<StatusRow>& rows, const std::string& totals);

// `utf8` with spaces after it up to `width` columns of a terminal (every
// character of a caller's name takes one).
std::string PaddedToWidth(const std::string& utf8, std::size_t width);

}  // namespace server
