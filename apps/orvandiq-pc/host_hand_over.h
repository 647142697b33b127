// The caller as today's hosts hand them over: the host's drop file (named by
// --dropfile, or found in the door's folder) is read and the BWDOORS.DAT the
// door reads is written from it, before the door starts.  A DOOR32 host's
// socket (comm type 2) becomes COM1's line by itself.
#pragma once

#include <string>

#include "apps/orvandiq-pc/front_end_options.h"

namespace platform {

// Bridges the host's drop file into `folder` (the door's folder) and plugs
// the socket it may name into `options`.  True when there was nothing to
// bridge, or it is done; `source` then names the file read, if any.  False,
// with a one-line message, when the drop file cannot be read, BWDOORS.DAT
// cannot be written, or the wiring given contradicts the drop file.
bool BridgeHostDropFile(FrontEndOptions& options, const std::string& folder, std::string& source,
                        std::string& error);

}  // namespace platform
