#include "base/records.h"
#include "host/host.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "serial/serial.h"

namespace {

// A port the PC has no address for cannot reach the caller: the door says
// so on the sysop's screen and hands the caller back to the host.
void RefuseMissingPort() {
  platform::crt::TextColor(7);
  Text255 message("COM");
  message.Append(IntToText(CallerInfo.comPortNumber));
  message.Append(" has no port address; the caller cannot be served.");
  platform::crt::WriteLn(message);
  RemoteActive = false;
  Text255 reason("the drop file names COM");
  reason.Append(IntToText(CallerInfo.comPortNumber));
  reason.Append(" (line 6), a port the PC has no address for");
  // A host that writes "COM1" there has written no number at all.
  if (CallerInfo.comPortNumber == 0) reason.Append("; line 6 is the port's number, 1 to 4, and text reads as 0");
  platform::NoteExitReason(reason);
  platform::Halt(1);
}

}  // namespace

std::uint16_t PortOpenRate() {
  const std::int32_t rate = CallerInfo.connectRateFlag ? CallerInfo.connectRate : CallerInfo.portRate;
  return static_cast<std::uint16_t>(rate);
}

void StartSerialPort() {
  ComPort.parity = 'N';
  ComPort.dataBits = 8;
  ComPort.stopBits = 1;
  ComPort.portNumber = CallerInfo.comPortNumber;
  ComPort.flowControl = true;
  ComPort.rtsRaised = true;

  ComSetDefaults();
  if (!ComPortExists(ComPort.portNumber)) RefuseMissingPort();
  ComResetState();
  ComSetRate(PortOpenRate());
  ComRaiseRts();
  ComFlushTransmit();
  ComFlushReceive();

  platform::crt::Write("\xFE ");
  if (ComPort.is8250) platform::crt::Write("8250");
  if (ComPort.is16450) platform::crt::Write("16450");
  if (ComPort.hasFifo) platform::crt::Write("16550");
  platform::crt::WriteLn(" UART detected.");
}
