// Whole-file reads and writes for the tool.  A write never leaves a partial
// file behind: the data goes to a temporary in the target's directory, which
// is renamed over the target only once it is complete.
#pragma once

#include <string>

namespace questions {

// False with `*error` set ("cannot read X: reason") when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::string* data, std::string* error);

// Replaces `path` by `data`; on failure the target is as it was and no
// temporary is left.
bool WriteWholeFile(const std::string& path, const std::string& data, std::string* error);

// Whether both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace questions
