// Error numbers of DOS and of the door's runtime in words, for the sysop's
// journal: DOS error codes below 100, run-time I/O errors from 100 on.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "DOS error 5 (access denied)", "I/O error 100 (disk read error)"; a number
// without a known meaning is given bare.
std::string ErrorText(std::uint16_t code);

}  // namespace platform
