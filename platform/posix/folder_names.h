// Names looked up in a folder in any letter case, as DOS names are: a host
// on Unix writes "bwdoors.dat" where the door asks for "BWDOORS.DAT".
//
// One rule for every program of the house, so that the door, the host
// bridge and the server all take the same file: the entry spelled exactly as
// asked wins; else the first, in byte order, of the entries that match in
// any letter case (ASCII letters only, as DOS's), so that the choice is the
// same on every run and on every node.  Of "bWORVAND.DAT" and
// "BWORVAND.daT", asked for "BWORVAND.DAT", it takes "BWORVAND.daT".
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Calls `each` with every name in `folder` but "." and "..", and its kind
// as the file system tells it (DT_DIR, DT_REG, DT_LNK ..., DT_UNKNOWN when
// it does not), in the order the file system gives them; false when the
// folder cannot be read.  Read with a small buffer: the C library's opendir
// takes 32 kB of the heap for its own, and in a door server's node, forked
// by the thousand, the pages it touched once would stay the node's own.
bool ForEachName(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each);

// The names in `folder` ("." and ".." left out); none when it cannot be
// read.  `readWhole`, when given, tells whether it was read to its end.
std::vector<std::string> FolderEntries(const std::string& folder, bool* readWhole = nullptr);

// The spelling of `name` among `entries` by the rule; nothing when none matches.
std::optional<std::string> PickSpelling(const std::vector<std::string>& entries, std::string_view name);

// What a look for a name learnt of the entry, so that whoever opens or
// replaces it next need not ask the file system again: the entry's own
// status (a link not followed) when it was there as spelled, or that no
// spelling of it was there at all.
struct EntryLook {
  bool known = false;    // `info` is the entry's status
  bool missing = false;  // the folder was read and holds no spelling of the name
  struct stat info {};
};

// The entry of `folder` (the current one when empty) that is `name` by the
// rule; nothing when the folder holds none.  `look`, when given, is told
// what the search saw of it.
std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name, EntryLook* look = nullptr);

}  // namespace platform
