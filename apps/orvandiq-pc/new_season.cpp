#include "apps/orvandiq-pc/new_season.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "apps/orvandiq-pc/front_end.h"
#include "base/records.h"
#include "door/door.h"
#include "platform/pc/dos.h"
#include "platform/pc/error_text.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/posix/file_replacement.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/whole_io.h"
#include "shfile/shfile.h"
#include "topten/topten.h"

namespace front_end {

namespace {

// What the season's program is to do and what came of it: a program entry
// takes no arguments.
struct Season {
  std::string archiveFolder;  // empty: beside the lists
  std::string told;           // the one line that says what was done, or why not
  bool done = false;
};
Season g_season;

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// "ORVAN-2026-12-23.BBS" for "ORVAN.BBS", with "-N" after the date for the
// Nth season of a day.
std::string DatedName(const std::string& name, const platform::dos::Date& date, int nth) {
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  char day[16];
  std::snprintf(day, sizeof day, "-%04u-%02u-%02u", static_cast<unsigned>(date.year), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.day));
  std::string dated = stem + day;
  if (nth > 1) {
    dated += '-';
    dated += std::to_string(nth);
  }
  return dated + extension;
}

// A whole copy of `from` at `to`, which must not be there: written beside
// it, synced and given its name only where no file has it, so a crash
// leaves no part of one.
bool KeepCopy(const std::string& from, const std::string& to, std::string& error) {
  std::ifstream in(from, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    error = "cannot read " + from + " (" + std::strerror(errno) + ")";
    return false;
  }
  // The kept list may be read as the list was.
  platform::FileReplacement copy(to, platform::ModeToKeep(from));
  if (!copy.Made()) {
    error = "cannot make a file in " + platform::DirectoryOf(to) + " (" + std::strerror(errno) + ")";
    return false;
  }
  if (!platform::WriteAll(copy.Fd(), text.str()) || !copy.Finish() || !copy.PlaceNew()) {
    error = "cannot write " + to + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Keeps the old lists that are there as dated files; `kept` gets their
// names.  False, with the reason in `error`, when one cannot be kept.
bool KeepOldLists(const std::vector<std::string>& lists, std::vector<std::string>& kept, std::string& error) {
  std::vector<std::string> old;
  for (const std::string& list : lists) {
    if (Exists(list)) old.push_back(list);
  }
  const platform::dos::Date today = platform::dos::GetDate();
  for (int nth = 1;; ++nth) {
    std::vector<std::string> names;
    bool free = true;
    for (const std::string& list : old) {
      const std::string folder =
          g_season.archiveFolder.empty() ? platform::DirectoryOf(list) : g_season.archiveFolder + "/";
      names.push_back(folder + DatedName(platform::NameOf(list), today, nth));
      free = free && !Exists(names.back());
    }
    if (!free) continue;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (!KeepCopy(old[i], names[i], error)) return false;
      kept.push_back(names[i]);
    }
    return true;
  }
}

// On the machine, with the door's own records: the lists as the door names
// them from its command line, under the lock the nodes take.
void NewSeasonProgram() {
  LoadProgram();
  ReadCommandLine();
  NameBulletinFiles();
  CallerInfo.titleLine.Assign(kTitleLine);
  Text255 plain(CallerInfo.bulletinBaseName);
  plain.Append(CallerInfo.bulletinExtension);
  Text255 colour(CallerInfo.bulletinBaseName);
  colour.Append(kColourListExtension);
  AssignShared(TopTenFile, plain);
  const std::string lists = std::string(plain.View()) + " and .CLR (" + platform::dos::HostPathOf(plain) + ")";

  std::uint16_t lock = 0;
  if (const std::uint16_t error = LockTopTenFiles(lock); error != 0) {
    g_season.told = "no new season: the lock " + std::string(TopTenLockPath().View()) + " of the top ten " + lists +
                    " was not had: " + platform::ErrorText(error) + ": " +
                    (error == platform::dos_error::kLockViolation ? "a node held it all the while; try again"
                                                                  : platform::dos::LastFailure());
    return;
  }
  // Nodes replace the lists only while they hold the lock: a temporary of
  // them that is there now was left by a node that died while replacing.
  platform::dos::RemoveAbandonedReplacements(plain);
  platform::dos::RemoveAbandonedReplacements(colour);
  std::vector<std::string> kept;
  std::string why;
  if (!KeepOldLists({platform::dos::HostPathOf(plain), platform::dos::HostPathOf(colour)}, kept, why)) {
    g_season.told = "no new season: the old lists of the top ten " + lists + " could not be kept: " + why;
    UnlockTopTenFiles(lock);
    return;
  }
  SetDefaultTopTen();
  Text255 failed;
  if (const std::uint16_t error = ReplaceTopTenFiles(failed); error != 0) {
    g_season.told = "no new season: the top ten " + lists + " could not be replaced: " + platform::ErrorText(error) +
                    " on " + std::string(failed.View()) + ": " + platform::dos::LastFailure();
  } else {
    g_season.done = true;
    g_season.told = "new season: the top ten " + lists + " starts afresh with the default list; ";
    if (kept.empty()) g_season.told += "there were no old lists to keep";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      g_season.told += (i == 0 ? "the old lists are kept as " : " and ") + kept[i];
    }
  }
  UnlockTopTenFiles(lock);
}

}  // namespace

int StartNewSeason(const FrontEndOptions& options, const std::function<void(const std::string&)>& say) {
  auto machine = platform::Machine::Real();
  std::string error;
  if (!MapDrives(options, machine->files(), error)) {
    say(error);
    return 2;
  }
  struct stat st {};
  if (!options.seasonArchive.empty() && (stat(options.seasonArchive.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    say("no new season: --new-season=" + options.seasonArchive + ": no such folder for the old lists");
    return 1;
  }
  g_season = Season{};
  g_season.archiveFolder = options.seasonArchive;
  platform::RunProgram(*machine, NewSeasonProgram, options.doorArguments);
  say(g_season.told.empty() ? "no new season: " + platform::ExitReason() : g_season.told);
  return g_season.done ? 0 : 1;
}

}  // namespace front_end
