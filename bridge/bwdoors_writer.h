// The drop file the door reads, made from a caller's facts: BWDOORS.DAT,
// twenty DOS text lines (CR LF), each field fitted to what the door keeps.
//
// It is written to a temporary file in the same folder, flushed to the disk
// and renamed over BWDOORS.DAT, so a door starting at any moment finds the
// old file or the new one whole, never a part.
#pragma once

#include <string>

#include "bridge/caller_facts.h"

namespace bridge {

inline constexpr const char* kBwdoorsName = "BWDOORS.DAT";

// The rate written for a caller on line whose host gave a rate of 0, which
// the door would take for a local visit.
inline constexpr std::int64_t kStandInRate = 38400;

// The file's text.
std::string BwdoorsText(const CallerFacts& facts);

// Writes BWDOORS.DAT in `folder`.  False, with a message, when it cannot;
// a BWDOORS.DAT already there is then left as it was.
bool WriteBwdoors(const std::string& folder, const CallerFacts& facts, std::string& error);

}  // namespace bridge
