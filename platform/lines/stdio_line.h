// The caller on the door's standard input and output, as Unix BBS hosts run
// native doors.  The end of input, or a hang-up on either side, is loss of
// carrier.  Hanging up closes both: they are shut down when they are a
// socket, and /dev/null takes their place so that no later file of the door
// is opened as descriptor 0 or 1.
#pragma once

#include "platform/lines/fd_line.h"

namespace platform {

class StdioLine final : public FdLine {
 public:
  // The line on descriptors 0 and 1, or on others given (for tests).
  explicit StdioLine(int inputFd = 0, int outputFd = 1, const LineBuffers& buffers = {});

 protected:
  void Release(int readFd, int writeFd) override;
};

}  // namespace platform
