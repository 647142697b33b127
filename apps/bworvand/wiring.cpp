/*
 * Fills every COM port of the board according to what the two descriptors are. With a terminal
 * each port gets an empty plug that carries a notice; otherwise one line is shared by a modem on
 * each port, and each modem is plugged in through a claim that waits for DTR. CallerPort reads the
 * outcome of that claim.
 */
#include "apps/bworvand/wiring.h"

#include <unistd.h>

#include <string>

#include "platform/pc/machine.h"

namespace bworvand {

namespace {

std::string TerminalNotice(int com) {
  const std::string port = "COM" + std::to_string(com);
  return port + " has no caller: bworvand's standard input is a terminal, which it takes for the sysop's " +
         "console, so every COM port is empty and the visit ends as if the carrier were lost.  Give the door " +
         "the caller's line as pipes or a socket on standard input and output (with socat, EXEC without the " +
         "pty option: socat TCP-LISTEN:2323,reuseaddr,fork EXEC:bworvand), or run orvandiq-pc --com" +
         std::to_string(com) + "=stdio, which takes a terminal as the caller's line";
}

}  // namespace

DoorWiring::DoorWiring(platform::Machine& machine, int inputFd, int outputFd) : machine_(machine), board_(machine) {
  // A terminal on either descriptor is enough. line_ and shared_ then stay null, which is how
  // CallerOnStandardIo and CallerPort know that there is no caller's line.
  if (isatty(inputFd) || isatty(outputFd)) {
    for (int i = 0; i < platform::PcBoard::kPorts; ++i) {
      const auto index = static_cast<std::size_t>(i);
      emptyPorts_[index] = std::make_unique<platform::EmptyPort>(
          TerminalNotice(i + 1), "COM" + std::to_string(i + 1) + " had no caller: standard input is a terminal");
      board_.Com(i + 1).Plug(emptyPorts_[index].get());
    }
    return;
  }
  line_ = std::make_unique<platform::StdioLine>(inputFd, outputFd);
  shared_ = std::make_unique<platform::SharedLine>(*line_, platform::PcBoard::kPorts);
  machine_.AddSource(line_.get());
  for (int i = 0; i < platform::PcBoard::kPorts; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // The modem comes before its claim, which takes a reference to it; the board gets the claim,
    // not the modem.
    modems_[index] = std::make_unique<platform::HayesModem>(machine_, shared_->View(i));
    claims_[index] = shared_->ClaimOnDtr(i, *modems_[index]);
    // Plugged straight into the UART, DTR left down: raising it is the door's
    // sign that this is the caller's port.
    board_.Com(i + 1).Plug(claims_[index].get());
  }
}

// The board holds plain pointers to the plugs and the machine one to line_, so both must let go
// before the members are destroyed. In the terminal case no source was added, hence the test.
DoorWiring::~DoorWiring() {
  for (int com = 1; com <= platform::PcBoard::kPorts; ++com) board_.Com(com).Plug(nullptr);
  if (line_) machine_.RemoveSource(line_.get());
}

int DoorWiring::CallerPort() const {
  // Claims count from 0 and COM ports from 1: claimant 1 is COM2.
  return shared_ && shared_->Claimant() != platform::SharedLine::kNoClaim ? shared_->Claimant() + 1 : 0;
}

std::unique_ptr<DoorWiring> WireDoorDefaults(platform::Machine& machine, int inputFd, int outputFd) {
  return std::make_unique<DoorWiring>(machine, inputFd, outputFd);
}

}  // namespace bworvand
