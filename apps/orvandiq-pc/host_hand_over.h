// The caller as today's hosts hand them over: the host's drop file (named by
// --dropfile, or found in the door's folder) is read and the BWDOORS.DAT the
// door reads is written from it, before the door starts.  A DOOR32 host's
// socket (comm type 2) becomes COM1's line by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvandiq-pc/folder_claim.h"
#include "apps/orvandiq-pc/front_end_options.h"
#include "bridge/caller_facts.h"

namespace front_end {

// What a hand-over did.
struct HandOver {
  std::string source;                        // the host's drop file read; empty when none was
  std::optional<bridge::CallerFacts> facts;  // what BWDOORS.DAT was written from
  std::vector<std::string> notices;          // for the sysop's journal
  std::unique_ptr<FolderClaim> claim;        // held until the run is over
};

// Claims `folder` (the door's folder) for this node, bridges the host's drop
// file into it and plugs the socket it may name into `options`.  True when
// there was nothing to bridge, or it is done.  False, with a one-line
// message, when another node's claim on the folder stands in the way, the
// drop file cannot be read, BWDOORS.DAT cannot be written, or the wiring
// given contradicts the drop file.
//
// A drop file that makes the visit local while a caller's line is plugged
// in (a host that writes COM0: for its telnet callers) would leave that
// caller with nothing: the caller is taken on the line given, and a notice
// says so.
bool BridgeHostDropFile(FrontEndOptions& options, const std::string& folder, HandOver& handOver, std::string& error);

}  // namespace front_end
