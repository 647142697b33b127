#include "apps/bworvand/wiring.h"

#include <unistd.h>

#include "platform/pc/machine.h"

namespace platform {

DoorWiring::DoorWiring(Machine& machine, int inputFd, int outputFd) : machine_(machine), board_(machine) {
  if (isatty(inputFd) || isatty(outputFd)) return;
  line_ = std::make_unique<StdioLine>(inputFd, outputFd);
  shared_ = std::make_unique<SharedLine>(*line_, PcBoard::kPorts);
  machine_.AddSource(line_.get());
  for (int i = 0; i < PcBoard::kPorts; ++i) {
    const auto index = static_cast<std::size_t>(i);
    modems_[index] = std::make_unique<HayesModem>(machine_, shared_->View(i));
    claims_[index] = shared_->ClaimOnDtr(i, *modems_[index]);
    // Plugged straight into the UART, DTR left down: raising it is the door's
    // sign that this is the caller's port.
    board_.Com(i + 1).Plug(claims_[index].get());
  }
}

DoorWiring::~DoorWiring() {
  if (!line_) return;
  for (int com = 1; com <= PcBoard::kPorts; ++com) board_.Com(com).Plug(nullptr);
  machine_.RemoveSource(line_.get());
}

int DoorWiring::CallerPort() const {
  return shared_ && shared_->Claimant() != SharedLine::kNoClaim ? shared_->Claimant() + 1 : 0;
}

std::unique_ptr<DoorWiring> WireDoorDefaults(Machine& machine, int inputFd, int outputFd) {
  return std::make_unique<DoorWiring>(machine, inputFd, outputFd);
}

}  // namespace platform
