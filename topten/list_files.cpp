#include <string>

#include "base/records.h"
#include "platform/pc/dos.h"
#include "platform/pc/journal.h"
#include "platform/dos/random.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

namespace {

// Read and write access, deny none: the empty list is made to be written.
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

// Writes the list's twelve lines to `path`: 0, or the DOS error of the
// create, a write or the close.
std::uint16_t WriteListFile(std::string_view path, bool colour) {
  AssignShared(TopTenFile, path);
  if (const std::uint16_t error = TextRewrite(TopTenFile); error != 0) return error;
  WriteListLine(CallerInfo.titleLine, colour);
  WriteListLine(kTopTenHeading, colour);
  for (const TopTenPosition& position : TopTenList.positions) WriteListLine(position.line, colour);
  TextClose(TopTenFile);
  return LastDosError;
}

// Both files replace their old ones together or not at all, so that the
// board never shows two lists that disagree.  What remains is a crash
// between the two renames: then the plain list file is new and the colour
// one old until the next winner's entry writes both.  Gives 0, or the DOS
// error and the file it happened on.
std::uint16_t WriteListFiles(Text255& failedPath) {
  const Text255 plainPath = ListPath(CallerInfo.bulletinExtension);
  const Text255 colourPath = ListPath(kColourListExtension);
  platform::dos::BeginReplacements();
  failedPath = plainPath;
  std::uint16_t error = WriteListFile(plainPath, false);
  if (error == 0) {
    failedPath = colourPath;
    error = WriteListFile(colourPath, true);
  }
  if (error == 0) {
    // The plain list file is renamed first: it is the list every later
    // entry starts from.
    failedPath = plainPath;
    error = platform::dos::CommitReplacements();
  } else {
    platform::dos::AbandonReplacements();
  }
  AssignShared(TopTenFile, plainPath);
  return error;
}

// The caller has been congratulated already; the sysop at least learns that
// the entry is missing and what it is.
void ReportUnsavedWinner(std::string_view failedPath, std::uint16_t error, std::string_view entry) {
  std::string line = "top ten winner not saved in ";
  line += ListPath(CallerInfo.bulletinExtension).View();
  line += " and ";
  line += ListPath(kColourListExtension).View();
  line += " (DOS error ";
  line += IntToText(error).View();
  line += " on ";
  line += failedPath;
  line += "): ";
  line += entry;
  platform::JournalLine(line);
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
  if (const std::uint16_t error = LockTopTenFiles(lock); error != 0) {
    ReportUnsavedWinner(TopTenLockPath(), error, winner.line);
    SortTopTen();
    ReadTopTenFile();
    return;
  }
  // Nodes replace the list files only while they hold the lock, so a
  // temporary of the lists that is there now was left by a node that died
  // while replacing them.
  platform::dos::RemoveAbandonedReplacements(ListPath(CallerInfo.bulletinExtension));
  platform::dos::RemoveAbandonedReplacements(ListPath(kColourListExtension));
  // The list as it stands now, winners of other nodes included.
  SetDefaultTopTen();
  ReadTopTenFile();
  TakeTopTenPercentages();
  if (TopTenQualifies(winner.percentage)) {
    TopTenList.positions[kTopTenPlaces - 1] = winner;
    SortTopTen();
    Text255 failedPath;
    if (const std::uint16_t error = WriteListFiles(failedPath); error != 0) {
      ReportUnsavedWinner(failedPath, error, winner.line);
    }
  }
  ReadTopTenFile();
  UnlockTopTenFiles(lock);
}
