/*
 * Draws the caller's name, security level and rate on screen row 25 and leaves the window at rows
 * 1 to 24. The drawing goes through a one-row window in which WriteAt places each piece, so the
 * cursor position is read before that window is set and put back after the main one returns.
 */
#include "base/records.h"
#include "host/host.h"
#include "platform/pc/crt.h"

namespace {

constexpr std::uint8_t kLabelColor = 15;
constexpr std::uint8_t kColorValue = 14;
constexpr std::uint8_t kMonoValue = 7;
constexpr int kLastColumn = 79;  // a write in column 80 would wrap and scroll the row away
constexpr std::int16_t kGraphicsNotDetected = -2;

void WriteAt(int column, std::string_view text) {
  platform::crt::GotoXY(column, 1);
  // Text is cut at the last column: from column 66, 79 - 66 + 1 = 14 characters fit.
  platform::crt::Write(text.substr(0, static_cast<std::size_t>(kLastColumn - column + 1)));
}

}  // namespace

bool ColorDisplayPresent() {
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  platform::crt::DetectGraph(driver, mode);
  return driver != kGraphicsNotDetected && mode != kGraphicsNotDetected;
}

void ShowStatusLine() {
  platform::crt::TextBackground(1);
  // A negative switch leaves row 25 and the window alone, but the colors are still set.
  if (CallerInfo.statusLineSwitch >= 0) {
    const int column = platform::crt::WhereX();
    const int row = platform::crt::WhereY();
    platform::crt::Window(1, 25, 80, 25);
    platform::crt::TextColor(kLabelColor);
    platform::crt::ClrScr();
    WriteAt(1, "User:");
    WriteAt(40, "Security:");
    WriteAt(60, "Baud:");
    platform::crt::TextColor(ColorDisplayPresent() ? kColorValue : kMonoValue);
    WriteAt(7, CallerInfo.callerName);
    WriteAt(50, IntToText(CallerInfo.securityLevel));
    if (CallerInfo.localFlag) {
      WriteAt(66, "N/A");
    } else {
      WriteAt(66, IntToText(CallerInfo.connectRate));
    }
    platform::crt::Window(1, 1, 80, 24);
    // Row 0 does not exist: from row 1 the cursor stays at the top left corner.
    if (row > 1) platform::crt::GotoXY(column, row - 1);
  }
  if (!CallerInfo.ansiFlag) platform::crt::TextColor(7);
  platform::crt::TextBackground(0);
}
