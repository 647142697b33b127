/*
 * Runs the host-side serial device on a pseudo-terminal, so no real port or modem is needed. The
 * fixture holds both ends: the device opens the slave by path, and the test reads and writes the
 * master as the far end. A fake UART connected to the device records the bytes and status changes
 * handed to it. Input and hang-ups reach the device as it is pumped, so those tests pump until a
 * condition holds instead of checking at once. The table-driven cases need no terminal; they check
 * the translation of UART settings into termios flags alone.
 */
#include "platform/lines/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/case_names.h"
#include "tests/support/line_pump.h"

namespace {

using platform::SerialDevice;
using testing_support::PumpUntil;

// The UART side as the device sees it, with a receive buffer of `room` bytes.
struct FakeUart : platform::SerialPort {
  std::string received;
  // The comparison is strict: with room 3, bytes are accepted at sizes 0, 1 and 2, and the fourth
  // is refused.
  std::size_t room = 1000;
  int statusChanges = 0;
  int readyAgain = 0;
  bool CanReceive() const override { return received.size() < room; }
  void Receive(std::uint8_t b) override { received.push_back(static_cast<char>(b)); }
  void StatusLinesChanged() override { ++statusChanges; }
  void PeerReadyToTransmit() override { ++readyAgain; }
};

// A pty stands in for the serial port: the device is its slave side, the far
// end (the modem, the caller) its master side.
class PtyDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
    // Without O_NONBLOCK the loop in FarEndRead would hang once the queue is empty; with it, read
    // returns -1 and the loop ends.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    // A test that closes the master itself sets it to -1, so that the descriptor is not closed
    // twice.
    if (master >= 0) close(master);
    close(slave);
  }
  std::unique_ptr<SerialDevice> OpenDevice() {
    std::string error;
    auto device = SerialDevice::Open(path, error);
    EXPECT_TRUE(device) << error;
    return device;
  }
  // Terminal settings belong to the terminal and not to a descriptor, so this descriptor shows
  // what the device set through its own, and can still be read after the device is gone.
  termios Settings() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  std::string FarEndRead() {
    std::string s;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<std::size_t>(n));
    return s;
  }

  int master = -1, slave = -1;
  std::string path;
};

TEST_F(PtyDevice, IsPutInRawModeAndGivenBackAsItWasFound) {
  const termios before = Settings();
  // The terminal must start in line mode, or the later comparison could pass without anything
  // having been restored.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    // The inner scope destroys the device before the settings are read again; that destruction is
    // what puts them back.
    auto device = OpenDevice();
    const termios raw = Settings();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(raw.c_cflag & CLOCAL);
    EXPECT_FALSE(raw.c_cflag & CRTSCTS);
  }
  const termios after = Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// Line control holds the word length less 5 in bits 0-1, two stop bits in bit 2, parity in bit 3,
// even in bit 4 and stick in bit 5. So 1Ah is 7 data bits (2 + 5) with even parity, and the fields
// after it give the same framing in termios terms.
struct FramingCase {
  const char* what;
  std::uint32_t bitsPerSecond;
  std::uint8_t lineControl;
  speed_t speed;
  tcflag_t size;
  bool twoStop, parity, odd, stick;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, DivisorAndLineControlGiveSpeedAndFraming) {
  const FramingCase& c = GetParam();
  termios t{};
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB | PARODD;  // left from before: must be cleared where the UART says so
  EXPECT_NE(SerialDevice::Frame(t, c.bitsPerSecond, c.lineControl), 0u);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
  EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
  EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
  EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.stick);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    ::testing::Values(FramingCase{"8N1 at 2400", 2400, 0x03, B2400, CS8, false, false, false, false},
                      FramingCase{"8N1 at 38400", 38400, 0x03, B38400, CS8, false, false, false, false},
                      FramingCase{"8N1 at 115200", 115200, 0x03, B115200, CS8, false, false, false, false},
                      FramingCase{"8N2 at 110", 110, 0x07, B110, CS8, true, false, false, false},
                      FramingCase{"7E1 at 1200", 1200, 0x1A, B1200, CS7, false, true, false, false},
                      FramingCase{"7O1 at 300", 300, 0x0A, B300, CS7, false, true, true, false},
                      FramingCase{"stick parity at 9600", 9600, 0x38, B9600, CS5, false, true, false, true},
                      FramingCase{"14400 becomes 9600", 14400, 0x03, B9600, CS8, false, false, false, false},
                      FramingCase{"6N1 at 57600", 57600, 0x01, B57600, CS6, false, false, false, false}),
    testing_support::NameByWhat());

TEST_F(PtyDevice, TheDriversRateReachesTheDevice) {
  auto device = OpenDevice();
  device->LineSettingsChanged(115200 / 48, 0x03);
  termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(device->Speed(), 2400u);
  // 83h is 03h with bit 7 set, so the low bits still say 8N1; 115200 / 3 gives 38400.
  device->LineSettingsChanged(115200 / 3, 0x83);  // divisor latch open: the framing is unchanged
  t = Settings();
  EXPECT_EQ(cfgetospeed(&t), B38400);
}

TEST_F(PtyDevice, WithoutModemControlLinesItActsAsACableWithEverythingOn) {
  auto device = OpenDevice();
  FakeUart uart;
  device->Connect(&uart);
  device->ControlLinesChanged(true, true);
  EXPECT_FALSE(device->HasModemControl()) << "a pty refuses the modem-control requests";
  const auto lines = device->Lines();
  EXPECT_TRUE(lines.cts);
  EXPECT_TRUE(lines.dsr);
  EXPECT_TRUE(lines.dcd);
  EXPECT_FALSE(lines.ri);
  device->ControlLinesChanged(false, false);  // no retry, no failure
  EXPECT_TRUE(device->Lines().dcd);
}

TEST_F(PtyDevice, CarriesDataBothWaysAndHandsTheUartOnlyWhatItHasRoomFor) {
  auto device = OpenDevice();
  FakeUart uart;
  uart.room = 3;
  device->Connect(&uart);
  for (char c : std::string("ATZ\r")) device->Transmit(static_cast<std::uint8_t>(c));
  EXPECT_EQ(FarEndRead(), "") << "bytes go in bursts";
  device->Flush();
  std::string far;
  // The far end may see the burst in pieces, so each pass appends what has come so far.
  ASSERT_TRUE(PumpUntil(*device, [&] {
    far += FarEndRead();
    return far.size() >= 4;
  }));
  EXPECT_EQ(far, "ATZ\r");

  ASSERT_EQ(write(master, "CONNECT 2400\r", 13), 13);
  ASSERT_TRUE(PumpUntil(*device, [&] { return uart.received.size() == 3; }));
  // Once the device has read the rest from the system, it still holds it back.
  ASSERT_TRUE(PumpUntil(*device, [&] {
    // FIONREAD counts what the system still queues for the slave. At zero the device has taken all
    // 13 bytes, so the 10 the UART has not received are in the device's own buffer.
    int unread = -1;
    return ioctl(slave, FIONREAD, &unread) == 0 && unread == 0;
  }));
  EXPECT_EQ(uart.received, "CON") << "held back while the UART is full";
  uart.room = 100;
  // A larger room sends no signal by itself; this call tells the device to go on delivering.
  device->ReceiverHasRoom();
  ASSERT_TRUE(PumpUntil(*device, [&] { return uart.received.size() == 13; }));
  EXPECT_EQ(uart.received, "CONNECT 2400\r");
}

TEST_F(PtyDevice, TheFarEndGoingAwayDropsEveryStatusLine) {
  auto device = OpenDevice();
  FakeUart uart;
  device->Connect(&uart);
  ASSERT_TRUE(device->Lines().dcd);
  // Closing the master hangs up the terminal even though the fixture keeps its slave descriptor
  // open.
  close(master);
  master = -1;
  ASSERT_TRUE(PumpUntil(*device, [&] { return !device->Lines().dcd; }));
  EXPECT_FALSE(device->Lines().cts);
  EXPECT_GT(uart.statusChanges, 0);
}

TEST(SerialDeviceOpen, RefusesWhatIsNotASerialDevice) {
  std::string error;
  // /dev/null can be opened, so this refusal has to come from a check made after the open; the
  // second path fails at the open itself.
  EXPECT_EQ(SerialDevice::Open("/dev/null", error), nullptr);
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  EXPECT_EQ(SerialDevice::Open("/nonexistent/ttyS9", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
}

}  // namespace
