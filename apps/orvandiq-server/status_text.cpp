/*
 * Lays the status list out in fixed columns, heading and rows with the same widths, and puts the
 * totals below as they come. Names are padded by PaddedToWidth beforehand, because printf counts
 * bytes and not characters.
 */
#include "apps/orvandiq-server/status_text.h"

#include <cstdio>

#include "bridge/caller_name.h"

namespace server {

namespace {

constexpr std::size_t kNameColumns = 25;

std::string ClockTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// A negative score is one not known and shows as a dash.
std::string Count(int n) { return n >= 0 ? std::to_string(n) : "-"; }

}  // namespace

std::string PaddedToWidth(const std::string& utf8, std::size_t width) {
  std::size_t columns = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, of which
  // only C3 counts, so it takes one column. Text already wide enough is returned uncut.
  for (char c : utf8) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // lead bytes only
  return columns >= width ? utf8 : utf8 + std::string(width - columns, ' ');
}

std::string StatusTable(const std::vector<StatusRow>& rows, const std::string& totals) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "%4s  %s  %-6s  %-15s  %-8s  %5s  %5s\n", "node",
                PaddedToWidth("caller", kNameColumns).c_str(), "via", "from", "since", "right", "wrong");
  text += line;
  for (const StatusRow& row : rows) {
    std::snprintf(line, sizeof line, "%4d  %s  %-6s  %-15s  %-8s  %5s  %5s\n", row.number,
                  PaddedToWidth(bridge::NameForPeople(row.name), kNameColumns).c_str(), row.via.c_str(),
                  row.from.c_str(), ClockTime(row.since).c_str(), Count(row.right).c_str(), Count(row.wrong).c_str());
    text += line;
  }
  return text + totals + "\n";
}

}  // namespace server
