// bworvand's command line is the door's own (/L, /D, /P, read by the door
// itself); only --help or --version given alone are the executable's, since
// no host passes either.  One table lists both for --help and the man page.
#pragma once

#include <string>
#include <vector>

#include "apps/common/option_table.h"

namespace bworvand {

struct OwnOptions {
  bool help = false;
  bool version = false;
};

extern const apps::OptionTable<OwnOptions> kOwnOptions;

enum class OwnRequest { kNone, kHelp, kVersion };

// What the command line (without the program's name) asks of the
// executable itself; kNone when it is the door's.
OwnRequest OwnRequestOf(const std::vector<std::string>& arguments);

// The text of --help.
std::string Usage();

}  // namespace bworvand
