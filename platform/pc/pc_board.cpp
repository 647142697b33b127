#include "platform/pc/pc_board.h"

#include "platform/pc/machine.h"

namespace platform {

namespace {

constexpr std::uint16_t kBases[PcBoard::kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kIrqs[PcBoard::kPorts] = {4, 3, 4, 3};
constexpr std::uint8_t kMcr = 4;
constexpr std::uint8_t kDtrAndRts = 0x03;

}  // namespace

std::uint16_t PcBoard::BaseAddress(int com) { return kBases[com - 1]; }
int PcBoard::IrqLine(int com) { return kIrqs[com - 1]; }

PcBoard::PcBoard(Machine& machine, const UartKinds& kinds) : machine_(machine), pic_(machine.bus()) {
  for (int com = 1; com <= kPorts; ++com) {
    auto& uart = uarts_[static_cast<std::size_t>(com - 1)];
    uart = std::make_unique<Uart>(machine_, kinds[static_cast<std::size_t>(com - 1)]);
    uart->SetInterruptOutput([this, com](bool level) { DriveLine(com, level); });
    machine_.bus().Map(BaseAddress(com), 8, uart.get());
    machine_.AddSource(uart.get());
  }
  machine_.SetInterruptController(&pic_);
}

PcBoard::~PcBoard() {
  machine_.SetInterruptController(nullptr);
  for (auto& uart : uarts_) {
    machine_.RemoveSource(uart.get());
    machine_.bus().Unmap(uart.get());
    uart->Plug(nullptr);
  }
}

void PcBoard::Plug(int com, SerialPeer* peer) {
  Uart& uart = Com(com);
  if (peer) uart.Out(kMcr, static_cast<std::uint8_t>(uart.In(kMcr) | kDtrAndRts));
  uart.Plug(peer);
}

void PcBoard::DriveLine(int com, bool level) {
  levels_[static_cast<std::size_t>(com - 1)] = level;
  // The ports on one line drive it together: it is high while any of them drives it.
  bool line = false;
  for (int other = 1; other <= kPorts; ++other) {
    if (IrqLine(other) == IrqLine(com)) line = line || levels_[static_cast<std::size_t>(other - 1)];
  }
  pic_.SetIrqLevel(IrqLine(com), line);
}

}  // namespace platform
