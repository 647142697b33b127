// A new season of the top ten: the lists start afresh, holding the default
// list, and the old ones are kept as dated files.
//
// The lists are named by the door's own command line after "--" and the
// --drive options, as in the node's door entry, so the sysop gives the same
// ones.  The nodes' list lock is held throughout, so that a node entering a
// winner at that moment either finishes first (its winner goes into the
// archive) or enters its winner into the new list.  The old plain and colour
// lists are copied, whole, to BASE-YYYY-MM-DD.EXT (BASE-YYYY-MM-DD-2.EXT for
// a second season on one day) beside them or in the archive folder; only
// then are both lists replaced, together.
#pragma once

#include <functional>
#include <string>

#include "apps/orvandiq-pc/front_end_options.h"

namespace front_end {

// Starts the new season as `options` say and tells what it did on `say`:
// 0 when done, 1 when nothing was changed (the lock was not had, a list
// could not be kept or replaced), 2 for a --drive folder that is not there.
int StartNewSeason(const FrontEndOptions& options, const std::function<void(const std::string&)>& say);

}  // namespace front_end
