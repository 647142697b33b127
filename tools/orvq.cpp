// orvq: makes, reads back and checks the door's question file BWORVAND.DAT.
#include <iostream>
#include <string>
#include <vector>

#include "tools/orvq/tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = questions::RunQuestionTool(args, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "orvq: cannot write to standard output\n";
    return questions::kExitProblems;
  }
  return status;
}
