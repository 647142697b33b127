// A program run on a pseudo-terminal, driven the way a person at a terminal
// would: keys typed, the screen's bytes read back.  For clients that behave
// differently without a terminal, such as the telnet client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/patience.h"

namespace testing_support {

class PtyProgram {
 public:
  // Starts argv[0] (searched on PATH) on a new 80x25 terminal.
  explicit PtyProgram(const std::vector<std::string>& argv);
  // A program still running is killed.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads what the program wrote so far, without waiting.
  void Poll();
  // Waits until the output holds `text`; false after `timeoutMs`.
  bool WaitFor(const std::string& text, int timeoutMs = kPatienceMs);
  void Type(const std::string& keys);
  const std::string& Output() const { return output_; }
  // Waits for the program to end; false when it is still running after `timeoutMs`.
  bool WaitExit(int timeoutMs = kPatienceMs);

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
};

}  // namespace testing_support
