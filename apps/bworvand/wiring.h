// The door executable's own wiring, from nothing but what it finds: the PC
// board with COM1-COM4, and the caller on standard input/output when those
// are not a terminal.  With a terminal there, the sysop is at the console and
// every port is empty (no carrier), as on a PC with nothing plugged in.
//
// Which port is the caller's is known only once the door has read its drop
// file, so the line on standard input/output is offered to a modem on every
// port: the first port whose DTR the door raises (the serial start-up opens
// the caller's port and raises it) claims the caller, and the other ports
// show no carrier.  The ports start with DTR down, so the claim goes to the
// port the door opens, not to the first one plugged.
//
// With a terminal on standard input a door that opens a port for a caller
// was started the wrong way (a host that hands the caller over on a pty, as
// socat's "pty" option does): the port has no line, so the visit ends at
// once with the carrier lost.  The journal then says why, and what to do.
#pragma once

#include <array>
#include <memory>

#include "platform/hw/hayes_modem.h"
#include "platform/lines/shared_line.h"
#include "platform/lines/stdio_line.h"
#include "platform/pc/empty_port.h"
#include "platform/pc/pc_board.h"

namespace platform {
class Machine;
}  // namespace platform

namespace bworvand {

class DoorWiring {
 public:
  // `inputFd` and `outputFd` are the standard descriptors but for tests.
  DoorWiring(platform::Machine& machine, int inputFd, int outputFd);
  ~DoorWiring();
  DoorWiring(const DoorWiring&) = delete;
  DoorWiring& operator=(const DoorWiring&) = delete;

  bool CallerOnStandardIo() const { return line_ != nullptr; }
  // The port the caller went to (1-4), or 0 while none has claimed it.
  int CallerPort() const;
  platform::PcBoard& board() { return board_; }

 private:
  platform::Machine& machine_;
  platform::PcBoard board_;
  std::unique_ptr<platform::StdioLine> line_;
  std::unique_ptr<platform::SharedLine> shared_;
  std::array<std::unique_ptr<platform::HayesModem>, platform::PcBoard::kPorts> modems_;
  std::array<std::unique_ptr<platform::SerialPeer>, platform::PcBoard::kPorts> claims_;
  std::array<std::unique_ptr<platform::EmptyPort>, platform::PcBoard::kPorts> emptyPorts_;
};

// Wires `machine` as the door executable finds its world; the wiring must
// live as long as the program runs.
std::unique_ptr<DoorWiring> WireDoorDefaults(platform::Machine& machine, int inputFd = 0, int outputFd = 1);

}  // namespace bworvand
