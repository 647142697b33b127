// Where a file that replaces `path` goes when `path` is a symbolic link.
//
// Sysops link the door's bulletins into the board's display folder; a new
// list written through such a link must land on the file the link names, or
// the board keeps showing the old one.  A link is written through only when
// it leads to an existing regular file of the link's own owner: the new text
// is made beside that file and renamed onto it, so it stays whole.  A
// dangling link, or one to another user's file or to something that is not
// a file, is refused -- planted by someone else, it could make the door
// write where it must not.
#pragma once

#include <string>

#include "platform/posix/folder_names.h"

namespace platform {

struct WriteTarget {
  std::string path;     // the file to replace: `path` itself when it is no link
  std::string refusal;  // why the link is not written through; empty when it is
  bool throughLink = false;
};

// `look` is what a search for `path` saw of it already, if anything.
WriteTarget WriteTargetOf(const std::string& path, const EntryLook& look = {});

}  // namespace platform
