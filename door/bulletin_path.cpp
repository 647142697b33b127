/*
 * Turns the path after "/P" into the base name of the top-ten lists and writes journal notes where
 * that path has side effects, was cut or leads to a place the door cannot use. SetBulletinBase
 * stores the result in CallerInfo.bulletinBaseName, and the notes on cut paths, missing folders
 * and unwritable lists read it back, so they must run after it. The note on unwritable lists also
 * needs the extension that NameBulletinFiles sets.
 */
#include <string>

#include "base/records.h"
#include "door/door.h"
#include "platform/pc/dos.h"
#include "platform/pc/journal.h"

namespace {

constexpr std::size_t kPathLimit = 79;
constexpr std::size_t kDirectoryLimit = 67;
constexpr std::size_t kNameLimit = 8;

// The separators of the directory part: DOS's "\" and ":", and "/", which on
// a Unix host can only mean a directory too.
constexpr std::string_view kSeparators = "\\:/";
constexpr std::uint8_t kEveryEntry = 0x16;  // hidden, system and directories too
constexpr std::uint16_t kPathNotFound = 3;

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// The path written with "\", which no rule of the command line reads.
std::string BackslashForm(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The word must be given in upper case. Letters are replaced one for one, so the position found in
// the copy also fits the original text.
std::size_t FindUpperCase(std::string_view text, std::string_view word) {
  std::string upper(text);
  for (char& c : upper) c = UpCase(c);
  return upper.find(word);
}

// How to name a path whose folder holds LOCAL without writing the word:
// from the door's folder, by a link, or by a drive letter for the folder
// up to the one so named.
std::string LocalFreeAdvice(std::string_view path) {
  // In "/home/local/bbs/orvan" LOCAL starts at 6 and the next separator is at 11, so the drive
  // stands for "/home/local" and the rest becomes "bbs\orvan". With no separator after the word,
  // it is in the file name itself, and no drive or link to a folder would hide it.
  const std::size_t folderEnd = path.find_first_of(kSeparators, FindUpperCase(path, "LOCAL"));
  if (folderEnd == std::string_view::npos) return "give the lists a name without it";
  return "name it without the word: relative to the door's folder (as ..\\display\\orvan), through a link, or "
         "with orvandiq-pc and a drive for the folder (--drive=D:" +
         platform::dos::HostPathOf(path.substr(0, folderEnd)) + " and /P D:\\" +
         BackslashForm(path.substr(folderEnd + 1)) + ")";
}

}  // namespace

void SetBulletinBase(std::string_view pathArgument) {
  CountedString<kPathLimit> path(pathArgument);
  UpCaseText(path);
  const std::string_view whole = path.View();
  // "C:\BW\DISPLAY\DORBUL1.BBS" splits into "C:\BW\DISPLAY\" and "DORBUL1". The directory keeps
  // its last separator, so the name can be appended directly.
  const std::size_t split = whole.find_last_of(kSeparators);
  const std::string_view directory = split == std::string_view::npos ? std::string_view{} : whole.substr(0, split + 1);
  std::string_view name = split == std::string_view::npos ? whole : whole.substr(split + 1);
  name = name.substr(0, name.find('.'));
  CallerInfo.bulletinBaseName.Assign(directory.substr(0, kDirectoryLimit));
  CallerInfo.bulletinBaseName.Append(name.substr(0, kNameLimit));
}

void TellLocalInPath(std::string_view path) {
  std::string note = "the /P path " + Quoted(path);
  // LOCAL is tested first because a path such as "/local/orvan" holds "/L" as well, and writing it
  // with "\" would still leave the word in it.
  if (FindUpperCase(path, "LOCAL") != std::string::npos) {
    note +=
        " contains LOCAL, which asks for local play as well: when no drop file is found, the door now plays "
        "locally instead of ending with the usage text; to keep it from that, " +
        LocalFreeAdvice(path);
  } else {
    note +=
        " contains /L, which asks for local play as well: when no drop file is found, the door now plays "
        "locally instead of ending with the usage text; write the path with \"\\\" (" +
        BackslashForm(path) + ") to keep it from that";
  }
  platform::JournalLine(note);
}

void TellAnswerTimeInPath(std::string_view path, std::int16_t seconds) {
  platform::JournalLine("the /P path " + Quoted(path) + " contains /D, which sets the time per answer as well: it is " +
                        std::to_string(seconds) + " seconds now; write the path with \"\\\" (" + BackslashForm(path) +
                        ") to keep the time given");
}

void TellCutPath(std::string_view path) {
  // The separator is looked for in the first 79 characters only, the limit SetBulletinBase works
  // within, so both split a long path at the same place.
  const std::size_t split = path.substr(0, std::min(path.size(), kPathLimit)).find_last_of(kSeparators);
  const std::size_t directoryLength = split == std::string_view::npos ? 0 : split + 1;
  const std::string_view name = path.substr(directoryLength);
  // The length includes the closing separator, so a folder of 67 characters with it still fits and
  // one of 68 does not.
  const bool longPath = path.size() > kPathLimit || directoryLength > kDirectoryLimit;
  // The extension does not count: "DORBUL1.LIST" has a name of 7 and passes, "QUESTIONS.BBS" has
  // one of 9 and is reported.
  const bool longName = name.substr(0, name.find('.')).size() > kNameLimit;
  if (!longPath && !longName) return;
  // Read back from CallerInfo, so the note names the lists actually in use; this holds only for
  // the last path given.
  const std::string base(CallerInfo.bulletinBaseName.View());
  std::string note = "the /P path " + Quoted(path) + " is longer than DOS takes (" +
                     (longPath ? "79 characters in all and 67 for the folder" : "8 characters for the name") +
                     "), so the lists are " + Quoted(base + ".BBS") + " and " + Quoted(base + ".CLR");
  if (longPath && directoryLength > 0) {
    // One less than directoryLength drops the closing separator, because a drive is given a folder
    // without it.
    note += "; a shorter way to the folder is a link, or orvandiq-pc with a drive for it (--drive=D:" +
            platform::dos::HostPathOf(path.substr(0, directoryLength - 1)) + " and /P D:\\" +
            BackslashForm(name.substr(0, name.find('.'))) + ")";
  }
  platform::JournalLine(note);
}

namespace {

// The folder part of the bulletin base name, empty for a name alone or
// after a drive letter alone (a folder that is there).
std::string BulletinFolder() {
  const std::string_view base = CallerInfo.bulletinBaseName.View();
  const std::size_t split = base.find_last_of(kSeparators);
  if (split == std::string_view::npos || base[split] == ':') return {};
  return std::string(base.substr(0, split + 1));
}

bool FolderMissing(const std::string& folder) {
  // The folder ends in a separator, so the pattern can be added directly. Only the path-not-found
  // code counts as missing; a folder that is there but has no matching entry is not reported.
  return !folder.empty() && platform::dos::FindFirst(folder + "*.*", kEveryEntry) == kPathNotFound;
}

}  // namespace

void TellMissingBulletinFolder() {
  const std::string folder = BulletinFolder();
  if (!FolderMissing(folder)) return;
  platform::JournalLine("the /P folder " + Quoted(folder) + " (" + platform::dos::HostPathOf(folder) +
                        ") is not there, so the top-ten lists can be neither read nor written; make the folder, "
                        "or give /P a path to one that is");
}

void TellUnwritableLists() {
  if (FolderMissing(BulletinFolder())) return;  // told already
  const std::string base(CallerInfo.bulletinBaseName.View());
  const std::string plain = base + std::string(CallerInfo.bulletinExtension.View());
  std::string why;
  // The first path with a reason ends the search, so the note carries one reason even when several
  // files are affected.
  for (const std::string& path : {plain, base + ".CLR", base + ".LCK"}) {
    why = platform::dos::WhyNotWritable(path);
    if (!why.empty()) break;
  }
  if (why.empty()) return;
  std::string note = "the top-ten lists " + plain + " and .CLR (" + platform::dos::HostPathOf(plain) +
                     ") cannot be written: " + why + "; so no winner can be saved";
  // A list that exists but cannot be written may still be shown, so this part is added only when
  // no list is found.
  if (platform::dos::FindFirst(plain, kEveryEntry) != 0) {
    note += ", and as there is no list yet, the door shows no top ten and asks no ANSI question";
  }
  note += ". Each list is written beside the old one and renamed into its place, with the lock file " + base +
          ".LCK beside them: let the user the door runs as write that folder and those files";
  platform::JournalLine(note);
}
