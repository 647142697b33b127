/*
 * Checks how the door takes keys from the local console and the serial receive ring, and how it
 * judges the carrier. A test builds a DoorState first, then sets globals such as RemoteActive,
 * queues input and calls the door's functions directly. Modem input is written straight into
 * ComPort, while the carrier tests map a fake register on the machine's bus. A stop of the program
 * arrives as a platform::ProgramHalt exception, so the test can go on to look at the screen
 * output.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/records.h"
#include "platform/hw/bus.h"
#include "platform/pc/program.h"
#include "serial/serial.h"
#include "term/term.h"
#include "tests/support/door_state.h"

namespace {

using testing_support::DoorState;

// Characters the interrupt service would have put into the receive ring.
void ReceiveIntoRing(const std::string& bytes) {
  for (char c : bytes) {
    ComPort.rxBuffer[ComPort.rxWrite] = static_cast<std::uint8_t>(c);
    // The index wraps through the mask while the count is kept apart, so both must move for each
    // byte.
    ComPort.rxWrite = static_cast<std::uint16_t>((ComPort.rxWrite + 1) & kRxMask);
    ++ComPort.rxCount;
  }
}

// A modem status register that answers with a fixed value, and counts reads.
class FixedModemStatus : public platform::IoDevice {
 public:
  explicit FixedModemStatus(std::uint8_t value) : value_(value) {}
  std::uint8_t In(std::uint16_t) override {
    // The count tells a port that was read and showed no carrier from one that was not read at
    // all.
    ++reads;
    return value_;
  }
  void Out(std::uint16_t, std::uint8_t) override {}
  int reads = 0;

 private:
  std::uint8_t value_;
};

TEST(GetKey, ReturnsZeroAtOnceWithNothingWaiting) {
  DoorState door;
  RemoteActive = true;
  EXPECT_EQ(GetKey(), 0);
}

TEST(GetKey, AModemCharacterWinsOverALocalKey) {
  DoorState door;
  RemoteActive = true;
  door.console().PushKey('A');
  ReceiveIntoRing("B");
  // One call empties both sources and the modem's byte replaces the local key.
  EXPECT_EQ(GetKey(), 'B');
  EXPECT_FALSE(door.console().KeyWaiting());  // A is lost
  EXPECT_FALSE(ComCharWaiting());
}

TEST(GetKey, TwoLocalKeysAndAModemCharacterGiveTheSecondLocalKey) {
  DoorState door;
  RemoteActive = true;
  door.console().PushKey('A');
  door.console().PushKey('C');
  ReceiveIntoRing("B");
  // This call uses up A and C and leaves B in the ring for the next one.
  EXPECT_EQ(GetKey(), 'C');
  EXPECT_TRUE(ComCharWaiting());
  EXPECT_EQ(GetKey(), 'B');
}

TEST(GetKey, TheModemIsNotLookedAtWithoutACaller) {
  DoorState door;
  // RemoteActive is not set here, so the test relies on DoorState starting it as false.
  ReceiveIntoRing("B");
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(ComCharWaiting());
}

TEST(GetKey, ExtendedKeysAndAZeroFromTheModemComeOutAsZero) {
  DoorState door;
  RemoteActive = true;
  door.console().PushExtendedKey(72);  // cursor up
  EXPECT_EQ(GetKey(), 0);
  // The scan code must be consumed with its leading zero, or 72 would come out of the next call as
  // the letter H.
  EXPECT_FALSE(door.console().KeyWaiting());
  ReceiveIntoRing(std::string(1, '\0'));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_FALSE(ComCharWaiting());
}

TEST(WaitKey, ShiftF1WithACallerSaysGoodbyeAndStopsWithCodeOne) {
  DoorState door;
  RemoteActive = true;
  door.console().PushExtendedKey(kShiftF1);
  try {
    GetKey();
    FAIL() << "the door did not stop";
  } catch (const platform::ProgramHalt& halt) {
    EXPECT_EQ(halt.code, 1);
  }
  EXPECT_EQ(door.TakeLocal(), "\r\n\r\nYour Sysop is returning you to BRAMWELT!\r\n");
}

TEST(WaitKey, ShiftF1InLocalPlayStopsWithoutText) {
  DoorState door;
  door.console().PushExtendedKey(kShiftF1);
  EXPECT_THROW(GetKey(), platform::ProgramHalt);
  EXPECT_EQ(door.TakeLocal(), "");
}

TEST(FlushInput, DropsEverythingWaitingOnBothSidesSysopKeysIncluded) {
  DoorState door;
  RemoteActive = true;
  // Shift-F1 comes first in the queue: if the flush acted on keys as GetKey does, it would throw
  // ProgramHalt here.
  door.console().PushExtendedKey(kShiftF1);
  door.console().PushKey('x');
  ReceiveIntoRing("abc");
  FlushInput();
  EXPECT_FALSE(door.console().KeyWaiting());
  EXPECT_FALSE(ComCharWaiting());
  EXPECT_EQ(ComPort.rxCount, 0);
}

struct CarrierCase {
  std::uint8_t port;
  std::uint16_t msrAddress;
};

class CarrierDetectTest : public ::testing::TestWithParam<CarrierCase> {};

TEST_P(CarrierDetectTest, ReadsBit7OfTheCallersModemStatusRegister) {
  DoorState door;
  // 0x80 has bit 7 alone and 0x7F has all the others, so together they show that no other bit
  // counts.
  FixedModemStatus carrier(0x80);
  FixedModemStatus noCarrier(0x7F);
  door.machine().bus().Map(GetParam().msrAddress, 1, &carrier);
  CallerInfo.comPortNumber = GetParam().port;
  EXPECT_TRUE(CarrierDetect());
  EXPECT_EQ(carrier.reads, 1);
  door.machine().bus().Unmap(&carrier);
  door.machine().bus().Map(GetParam().msrAddress, 1, &noCarrier);
  EXPECT_FALSE(CarrierDetect());
  RemoteActive = true;
  EXPECT_THROW(CarrierOk(), platform::ProgramHalt);
}

INSTANTIATE_TEST_SUITE_P(Ports, CarrierDetectTest,
                         ::testing::Values(CarrierCase{1, 0x3FE}, CarrierCase{2, 0x2FE}, CarrierCase{3, 0x3EE},
                                           CarrierCase{4, 0x2EE}),
                         [](const auto& info) { return "Com" + std::to_string(info.param.port); });

TEST(CarrierOk, LocalPlayPassesWhateverThePortSays) {
  DoorState door;
  FixedModemStatus noCarrier(0x00);
  door.machine().bus().Map(0x3FE, 1, &noCarrier);
  EXPECT_TRUE(CarrierOk());
  EXPECT_EQ(noCarrier.reads, 0);
}

TEST(CarrierDetect, APortWithoutAnAddressHasNoCarrier) {
  DoorState door;
  CallerInfo.comPortNumber = 5;
  EXPECT_FALSE(CarrierDetect());
}

}  // namespace
