/*
 * Puts four UARTs and a PIC pair on a machine. The constructor maps each chip on the bus and
 * routes its interrupt output to DriveLine, which merges ports sharing a line before the PIC sees
 * a level. Port numbers are 1 to 4 and unchecked, so array accesses subtract one.
 */
#include "platform/pc/pc_board.h"

#include "platform/hw/uart_registers.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

constexpr std::uint16_t kBases[PcBoard::kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kIrqs[PcBoard::kPorts] = {4, 3, 4, 3};

}  // namespace

std::uint16_t PcBoard::BaseAddress(int com) { return kBases[com - 1]; }
int PcBoard::IrqLine(int com) { return kIrqs[com - 1]; }

PcBoard::PcBoard(Machine& machine, const UartKinds& kinds) : machine_(machine), pic_(machine.bus()) {
  for (int com = 1; com <= kPorts; ++com) {
    auto& chip = uarts_[static_cast<std::size_t>(com - 1)];
    chip = std::make_unique<Uart>(machine_, kinds[static_cast<std::size_t>(com - 1)]);
    // The callback captures this, so the board must stay at one address while its chips live.
    chip->SetInterruptOutput([this, com](bool level) { DriveLine(com, level); });
    machine_.bus().Map(BaseAddress(com), uart::kRegisterCount, chip.get());
    machine_.AddSource(chip.get());
  }
  machine_.SetInterruptController(&pic_);
}

PcBoard::~PcBoard() {
  machine_.SetInterruptController(nullptr);
  for (auto& chip : uarts_) {
    machine_.RemoveSource(chip.get());
    machine_.bus().Unmap(chip.get());
    chip->Plug(nullptr);
  }
}

void PcBoard::Plug(int com, SerialPeer* peer) {
  Uart& chip = Com(com);
  // A host leaves a line it answered with DTR and RTS up.
  if (peer) chip.Out(uart::kMcr, static_cast<std::uint8_t>(chip.In(uart::kMcr) | uart::kMcrDtr | uart::kMcrRts));
  chip.Plug(peer);
}

void PcBoard::DriveLine(int com, bool level) {
  // With COM1 and COM3 both high, COM1 dropping leaves IRQ 4 high, because COM3's stored level is
  // still true.
  levels_[static_cast<std::size_t>(com - 1)] = level;
  // The ports on one line drive it together: it is high while any of them drives it.
  bool line = false;
  for (int other = 1; other <= kPorts; ++other) {
    if (IrqLine(other) == IrqLine(com)) line = line || levels_[static_cast<std::size_t>(other - 1)];
  }
  pic_.SetIrqLevel(IrqLine(com), line);
}

}  // namespace platform
