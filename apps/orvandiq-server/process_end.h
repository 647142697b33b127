// How a process ended, as the journal tells it, from the status waitpid gives.
#pragma once

#include <sys/wait.h>

#include <cstring>
#include <string>

namespace server {

inline std::string ProcessEnd(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "status " + std::to_string(status);
}

}  // namespace server
