/*
 * Fills CallerInfo from the drop file, or with local defaults when the file does not open. Lines
 * are known only by their position, so a value that is not kept is still read to bring the next
 * one up. The result sets RemoteActive, and only a remote run goes on to StartSerialPort, which
 * needs the port number and rates read here.
 */
#include "base/records.h"
#include "host/host.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"

namespace {

constexpr std::size_t kFlagLength = 5;

// A number line: read whole, trimmed, then converted; 0 when it is no number.
std::int32_t ReadNumberLine() {
  Text255 line;
  TextReadLn(DropFile, line);
  return NumberOrZero(TrimSpaces(line));
}

// A flag line: true when "TRUE" stands within its first five characters.
bool ReadFlagLine() {
  CountedString<kFlagLength> line;
  TextReadLn(DropFile, line);
  return Contains(line, "TRUE");
}

template <std::size_t N>
void ReadTextLine(CountedString<N>& field) {
  TextReadLn(DropFile, field);
}

void SkipTextLine(std::size_t limit) {
  Text255 ignored;
  TextReadLn(DropFile, ignored, limit);
}

void ReadDropFileLines() {
  CallerInfo.statusLineSwitch = static_cast<std::int16_t>(ReadNumberLine());
  ReadTextLine(CallerInfo.callerName);
  SkipTextLine(14);
  SkipTextLine(30);
  CallerInfo.connectRate = ReadNumberLine();
  // A rate of 0, which a line that is no number also gives, makes the run local. ReadDropFile
  // clears the flag before this, so no earlier value survives.
  if (CallerInfo.connectRate == 0) CallerInfo.localFlag = true;
  CallerInfo.comPortNumber = static_cast<std::uint8_t>(ReadNumberLine());
  ReadNumberLine();
  ReadNumberLine();
  SkipTextLine(255);
  CallerInfo.ansiFlag = ReadFlagLine();
  CallerInfo.securityLevel = static_cast<std::int16_t>(ReadNumberLine());
  ReadNumberLine();
  ReadNumberLine();
  CallerInfo.minutesAllowed = static_cast<std::int16_t>(ReadNumberLine());
  ReadNumberLine();
  ReadNumberLine();
  ReadFlagLine();
  ReadFlagLine();
  CallerInfo.connectRateFlag = ReadFlagLine();
  CallerInfo.portRate = ReadNumberLine();
}

}  // namespace

void ReadDropFile() {
  if (TextReset(DropFile) != 0) {
    // ReportNoDropFile does not return, so the defaults below are reached only by a run that was
    // already marked local.
    if (!CallerInfo.localFlag) ReportNoDropFile();
    CallerInfo.callerName.Assign("Local Usage");
    CallerInfo.securityLevel = 10;
    CallerInfo.localFlag = true;
    CallerInfo.minutesAllowed = 20;
  } else {
    // The file alone decides whether the run is local.
    CallerInfo.localFlag = false;
    ReadDropFileLines();
    TextClose(DropFile);
  }
  RemoteActive = !CallerInfo.localFlag;
  if (RemoteActive) StartSerialPort();
}

void ReportNoDropFile() {
  platform::crt::TextColor(7);
  platform::crt::WriteLn("BWDOORS.DAT not found!");
  platform::crt::WriteLn("Halting!!!");
  platform::crt::WriteLn("Local Usage:");
  platform::crt::WriteLn(CallerInfo.usageExample);
  platform::NoteFileExitReason("no drop file, and no /L for local play", CallerInfo.dropFileName, LastDosError);
  platform::Halt(1);
}
