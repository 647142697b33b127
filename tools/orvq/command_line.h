// The question tool's command line: a command (build, dump or check), its
// files, and the tool's own options, read by one table that --help lists
// too.
#pragma once

#include <string>
#include <vector>

#include "apps/common/option_table.h"

namespace questions {

struct ToolCommandLine {
  enum class Command { kNone, kBuild, kDump, kCheck };
  Command command = Command::kNone;
  std::string unknownCommand;  // a first word that is no command
  std::vector<std::string> files;
  bool interleave = false;  // build: the sources take turns
  bool help = false;
  bool version = false;
};

extern const apps::OptionTable<ToolCommandLine> kToolOptions;

// The usage a wrong command line is answered with, and --help begins with.
std::string ToolUsage();

}  // namespace questions
