// The door's terminal I/O with a caller behind the emulated modem: the serial
// start-up, output to the line, keys from it, and carrier loss.
#include <gtest/gtest.h>

#include <string>

#include "base/records.h"
#include "host/host.h"
#include "platform/pc/program.h"
#include "serial/serial.h"
#include "term/term.h"
#include "tests/support/serial_rig.h"

namespace {

using testing_support::CallerRig;
using testing_support::kMs;

std::string Screen(platform::Machine& m) {
  std::string all;
  for (int row = 0; row < 25; ++row) all += m.console().RowText(row) + "\n";
  return all;
}

TEST(SerialCaller, StartUpOutputKeysAndCarrierLoss) {
  CallerRig rig;
  CallerInfo.comPortNumber = 1;
  CallerInfo.portRate = 19200;
  StartSerialPort();
  RemoteActive = true;
  EXPECT_NE(Screen(*rig.machine).find("16550 UART detected."), std::string::npos);
  EXPECT_EQ(rig.board.Com(1).BitsPerSecond(), 19200u);

  DoorWriteLn("Welcome, caller");
  EXPECT_NE(rig.line.Sent().find("Welcome, caller"), std::string::npos);

  rig.line.Type("b");
  rig.RunFor(50 * kMs);  // a single byte reaches the ring by the FIFO's time-out
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_EQ(GetKey(), 0);

  EXPECT_TRUE(CarrierOk());
  rig.line.SetConnected(false);
  try {
    CarrierOk();
    FAIL() << "carrier loss did not stop the door";
  } catch (const platform::ProgramHalt& halt) {
    EXPECT_EQ(halt.code, 0);
  }
}

TEST(SerialCaller, EmptyPortHasNoCarrier) {
  testing_support::BoardRig rig;
  CallerInfo.comPortNumber = 2;
  CallerInfo.portRate = 2400;
  StartSerialPort();
  RemoteActive = true;
  EXPECT_FALSE(CarrierDetect());
  EXPECT_THROW(CarrierOk(), platform::ProgramHalt);
  ComShutdown();
}

TEST(SerialCaller, ExitLeavesTheCallerConnected) {
  CallerRig rig;
  CallerInfo.comPortNumber = 1;
  CallerInfo.portRate = 2400;
  StartSerialPort();
  ComFlushTransmit();
  ComFlushReceive();
  ComShutdown();
  EXPECT_EQ(rig.line.HangUps(), 0);
  EXPECT_TRUE(CarrierDetect());
  EXPECT_EQ(rig.board.Com(1).In(4) & 0x01, 0x01);  // DTR up for the host
}

}  // namespace
