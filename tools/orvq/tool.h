// The question tool's commands: build, dump and check, as the command line
// gives them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace questions {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // bad input, a failed read or write
inline constexpr int kExitUsage = 2;

// `args` are the command-line words after the program name.
int RunQuestionTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace questions
