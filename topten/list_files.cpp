#include <string>

#include "base/records.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/random.h"
#include "platform/pc/dos.h"
#include "platform/pc/error_text.h"
#include "platform/pc/visit_journal.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

namespace {

constexpr std::uint8_t kReadAccess = 0x40;  // read access, deny none
constexpr std::int32_t kFirstColour = 31;   // red; the seven run to 37, white
constexpr std::int32_t kColourCount = 7;

Text255 ListPath(std::string_view extension) {
  Text255 path(CallerInfo.bulletinBaseName);
  path.Append(extension);
  return path;
}

// One line of a list file without its line end; in the colour list wrapped
// in a colour of its own, drawn at random.
std::string ListLineText(std::string_view text, bool colour) {
  if (!colour) return std::string(text);
  return "\x1b[" + std::string(IntToText(kFirstColour + platform::RandomBelow(kColourCount)).View()) + ";40;1m" +
         std::string(text) + "\x1b[0;40m";
}

// Writes the list's twelve lines to `path`: 0, or the DOS error of the
// create, a write or the close.
std::uint16_t WriteListFile(std::string_view path, bool colour) {
  AssignShared(TopTenFile, path);
  if (const std::uint16_t error = TextRewrite(TopTenFile); error != 0) return error;
  TextWriteLn(TopTenFile, ListLineText(CallerInfo.titleLine, colour));
  TextWriteLn(TopTenFile, ListLineText(kTopTenHeading, colour));
  for (const TopTenPosition& position : TopTenList.positions) {
    TextWriteLn(TopTenFile, ListLineText(position.line, colour));
  }
  TextClose(TopTenFile);
  return LastDosError;
}

// A list file made where there is none holds the default list, the one the
// review shows then, so that the board never shows an empty bulletin.  It
// appears whole or not at all, and never in the place of a list another
// node has put there meanwhile: 0, or the DOS error (80 when a file is there).
std::uint16_t MakeDefaultListFile(std::string_view path, bool colour) {
  std::string text =
      ListLineText(CallerInfo.titleLine, colour) + "\r\n" + ListLineText(kTopTenHeading, colour) + "\r\n";
  for (int place = 0; place < kTopTenPlaces; ++place) text += ListLineText(kDefaultTopTenEntry, colour) + "\r\n";
  std::uint16_t handle = 0;
  if (const std::uint16_t error = platform::dos::CreateNew(path, 0, handle); error != 0) return error;
  std::uint16_t done = 0;
  platform::dos::Write(handle, text.data(), static_cast<std::uint16_t>(text.size()), done);
  return platform::dos::Close(handle);
}

// "75% (15 of 20 right)": the winner as the journal tells of one.
std::string WinnerText(std::uint8_t percentage) {
  std::string text = std::to_string(percentage) + "%";
  const int answers = GameScore.rightCount + GameScore.wrongCount;
  if (answers > 0) text += " (" + std::to_string(GameScore.rightCount) + " of " + std::to_string(answers) + " right)";
  return text;
}

// A file as the sysop finds it: its DOS name and the host's.
std::string Located(std::string_view path) { return std::string(path) + " (" + platform::dos::HostPathOf(path) + ")"; }

// The caller has been congratulated already; the sysop at least learns that
// the entry is missing, why, and what it is.
void ReportUnsavedWinner(std::string_view failedPath, std::uint16_t error, const TopTenPosition& winner) {
  const std::string why = error == platform::dos_error::kLockViolation
                              ? "another node held the lists' lock all the while"
                              : platform::dos::LastFailure();
  std::string details = WinnerText(winner.percentage) + ", in " +
                        std::string(ListPath(CallerInfo.bulletinExtension).View()) + " and " +
                        std::string(ListPath(kColourListExtension).View()) + ": " + platform::ErrorText(error) +
                        " on " + std::string(failedPath);
  if (!why.empty()) details += ": " + why;
  details += "; the entry, to put in by hand: " + std::string(winner.line.View());
  platform::JournalVisitEvent("winner not saved", details);
}

}  // namespace

std::uint16_t ReplaceTopTenFiles(Text255& failedPath) {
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

TopTenOutcome ReadTopTenFile() {
  if (TextReset(TopTenFile) != 0) {
    const std::uint16_t error = MakeDefaultListFile(TopTenFile.path, false);
    if (error == platform::dos_error::kFileExists) {
      // Another node has put a list there since the open failed, or one is
      // there that cannot be read.
      std::uint16_t handle = 0;
      if (platform::dos::Open(TopTenFile.path, kReadAccess, handle) != 0) return TopTenOutcome::Unavailable;
      platform::dos::Close(handle);
    } else if (error != 0) {
      return TopTenOutcome::Unavailable;
    } else {
      // The colour list beside it, unless one is there.
      MakeDefaultListFile(ListPath(kColourListExtension), true);
    }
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
    ReportUnsavedWinner(TopTenLockPath(), error, winner);
    SortTopTen();
    ReadTopTenFile();
    return;
  }
  // Nodes replace the list files only while they hold the lock, so a
  // temporary of the lists that is there now was left by a node that died
  // while replacing them.
  const Text255 plainPath = ListPath(CallerInfo.bulletinExtension);
  platform::dos::RemoveAbandonedReplacements(plainPath);
  platform::dos::RemoveAbandonedReplacements(ListPath(kColourListExtension));
  // The list as it stands now, winners of other nodes included.
  SetDefaultTopTen();
  ReadTopTenFile();
  TakeTopTenPercentages();
  if (TopTenQualifies(winner.percentage)) {
    TopTenList.positions[kTopTenPlaces - 1] = winner;
    SortTopTen();
    Text255 failedPath;
    if (const std::uint16_t error = ReplaceTopTenFiles(failedPath); error != 0) {
      ReportUnsavedWinner(failedPath, error, winner);
    } else {
      platform::JournalVisitEvent("winner", WinnerText(winner.percentage) + ", entered in " + Located(plainPath));
    }
  } else {
    platform::JournalVisitEvent("winner not entered", WinnerText(winner.percentage) +
                                                          ": the winners other nodes entered since the visit "
                                                          "began fill " +
                                                          Located(plainPath) + " with better places");
  }
  ReadTopTenFile();
  UnlockTopTenFiles(lock);
}
