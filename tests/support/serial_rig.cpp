/*
 * Builds the test machine with its board, timeline and optional modem, and opens the serial driver
 * on it. Actions put on the timeline run while RunFor lets machine time pass. Teardown undoes each
 * registration before the registered object is destroyed.
 */
#include "tests/support/serial_rig.h"

#include "base/records.h"
#include "platform/pc/crt.h"
#include "serial/serial.h"

namespace testing_support {

platform::MicroTime Timeline::NextDeadline() { return actions_.empty() ? platform::kNever : actions_.begin()->first; }

void Timeline::OnTime(platform::MicroTime now) {
  while (!actions_.empty() && actions_.begin()->first <= now) {
    auto action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    action();
  }
}

BoardRig::BoardRig(const platform::PcBoard::UartKinds& kinds)
    : machine(platform::Machine::ForTest(dir.path())), current(*machine), board(*machine, kinds) {
  // These globals outlive a rig, so they are reset here lest one test's settings reach the next.
  ComPort = ComPortRecord{};
  CallerInfo = CallerInfoRecord{};
  RemoteActive = false;
  machine->AddSource(&timeline);
}

BoardRig::~BoardRig() { machine->RemoveSource(&timeline); }

void BoardRig::RunFor(platform::MicroTime micros) { machine->WaitUntil(Now() + micros, false); }

CallerRig::CallerRig(platform::HayesSettings settings, const platform::PcBoard::UartKinds& kinds)
    : BoardRig(kinds), modem(*machine, line, settings) {
  board.Plug(1, &modem);
}

// The modem is destroyed before the base class's board, so it is unplugged first.
CallerRig::~CallerRig() { board.Plug(1, nullptr); }

void OpenDriver(std::uint8_t port, std::uint16_t rate, bool flowControl) {
  // The port settings are filled in before ComInit and the calls after it.
  ComPort.parity = 'N';
  ComPort.dataBits = 8;
  ComPort.stopBits = 1;
  ComPort.portNumber = port;
  ComPort.flowControl = flowControl;
  ComPort.rtsRaised = true;
  ComInit();
  ComSetDefaults();
  ComResetState();
  ComSetRate(rate);
  ComRaiseRts();
  ComFlushTransmit();
  ComFlushReceive();
}

}  // namespace testing_support
