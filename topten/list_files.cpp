#include "base/records.h"
#include "platform/pc/dos.h"
#include "platform/dos/random.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

namespace {

// Read and write access, deny none, as every reader of the list opens it.
constexpr std::uint8_t kMakeEmptyMode = 0x42;
constexpr std::int32_t kFirstColour = 31;  // red; the seven run to 37, white
constexpr std::int32_t kColourCount = 7;

Text255 ListPath(std::string_view extension) {
  Text255 path(CallerInfo.bulletinBaseName);
  path.Append(extension);
  return path;
}

void WriteListLine(std::string_view text, bool colour) {
  if (colour) {
    TextWrite(TopTenFile, "\x1b[");
    TextWrite(TopTenFile, IntToText(kFirstColour + platform::RandomBelow(kColourCount)));
    TextWrite(TopTenFile, ";40;1m");
    TextWrite(TopTenFile, text);
    TextWrite(TopTenFile, "\x1b[0;40m");
    TextWriteLn(TopTenFile);
  } else {
    TextWriteLn(TopTenFile, text);
  }
}

// Writes the list's twelve lines to `path`; false when the file could not be
// made or a write went wrong.  A file is replaced only when every write went
// through, so a failure leaves the old one whole.
bool WriteListFile(std::string_view path, bool colour) {
  AssignShared(TopTenFile, path);
  if (TextRewrite(TopTenFile) != 0) return false;
  WriteListLine(CallerInfo.titleLine, colour);
  WriteListLine(kTopTenHeading, colour);
  for (const TopTenPosition& position : TopTenList.positions) WriteListLine(position.line, colour);
  TextClose(TopTenFile);
  return LastDosError == 0;
}

// The colour list file follows only a plain list file that went through, so
// the two never disagree because one write failed.
void WriteListFiles() {
  if (WriteListFile(ListPath(CallerInfo.bulletinExtension), false)) WriteListFile(ListPath(kColourListExtension), true);
  AssignShared(TopTenFile, ListPath(CallerInfo.bulletinExtension));
}

}  // namespace

TopTenOutcome ReadTopTenFile() {
  if (TextReset(TopTenFile) != 0) {
    // An empty file is made only where none exists: another node may have
    // put a whole list there since the open failed.
    std::uint16_t handle = 0;
    if (platform::dos::OpenOrCreate(TopTenFile.path, kMakeEmptyMode, handle) != 0) return TopTenOutcome::Unavailable;
    platform::dos::Close(handle);
    return TopTenOutcome::Created;
  }
  Text255 heading;
  TextReadLn(TopTenFile, heading);
  TextReadLn(TopTenFile, heading);
  // Lines past the tenth are not the door's and are left unread.
  for (TopTenPosition& position : TopTenList.positions) {
    if (TextEof(TopTenFile)) break;
    TextReadLn(TopTenFile, position.line);
  }
  TextClose(TopTenFile);
  return TopTenOutcome::Read;
}

void WriteTopTenFiles() {
  const TopTenPosition winner = TopTenList.positions[kTopTenPlaces - 1];
  std::uint16_t lock = 0;
  if (!LockTopTenFiles(lock)) {
    SortTopTen();
    ReadTopTenFile();
    return;
  }
  // The list as it stands now, winners of other nodes included.
  SetDefaultTopTen();
  ReadTopTenFile();
  TakeTopTenPercentages();
  if (TopTenQualifies(winner.percentage)) {
    TopTenList.positions[kTopTenPlaces - 1] = winner;
    SortTopTen();
    WriteListFiles();
  }
  ReadTopTenFile();
  UnlockTopTenFiles(lock);
}
