#include "platform/lines/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/hw/uart_registers.h"

namespace platform {

namespace {

struct Rate {
  std::uint32_t bitsPerSecond;
  speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard rate nearest to what the divisor gives (the lower one on a tie:
// 14400 becomes 9600 rather than a rate the far end may not take).
const Rate& NearestRate(std::uint32_t bitsPerSecond) {
  const Rate* best = &kRates[0];
  for (const Rate& r : kRates) {
    const auto distance = [&](const Rate& x) {
      return std::labs(static_cast<long>(x.bitsPerSecond) - static_cast<long>(bitsPerSecond));
    };
    if (distance(r) < distance(*best)) best = &r;
  }
  return *best;
}

constexpr tcflag_t kWordLength[] = {CS5, CS6, CS7, CS8};

}  // namespace

// The device's data path: a line on the device's descriptor that never closes
// it (the device does, after putting its settings back).
class SerialDevice::Data final : public FdLine {
 public:
  Data(int fd, const LineBuffers& buffers) : FdLine(buffers) { Attach(fd, fd); }
  ~Data() override { Detach(); }

 protected:
  void Release(int, int) override {}
};

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string& error,
                                                 const LineBuffers& buffers) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) {
    error = path + " is not a serial device";
    close(fd);
    return nullptr;
  }
  termios raw = found;
  cfmakeraw(&raw);
  // The door reads DCD itself and drives RTS itself: the system neither hangs
  // up on carrier loss nor does flow control of its own.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~(CRTSCTS | HUPCL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    error = "cannot set up " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialDevice>(new SerialDevice(fd, found, buffers));
}

SerialDevice::SerialDevice(int fd, const termios& found, const LineBuffers& buffers)
    : fd_(fd), found_(found), data_(std::make_unique<Data>(fd, buffers)) {
  data_->SetListener(this);
  ReadStatus();
}

SerialDevice::~SerialDevice() {
  data_.reset();
  if (breakOn_) ioctl(fd_, TIOCCBRK);
  tcsetattr(fd_, TCSANOW, &found_);
  close(fd_);
}

void SerialDevice::Connect(SerialPort* port) {
  port_ = port;
  Deliver();
}

std::uint32_t SerialDevice::Frame(termios& settings, std::uint32_t bitsPerSecond, std::uint8_t lineControl) {
  std::uint32_t chosen = 0;
  if (bitsPerSecond != 0) {
    const Rate& rate = NearestRate(bitsPerSecond);
    cfsetispeed(&settings, rate.code);
    cfsetospeed(&settings, rate.code);
    chosen = rate.bitsPerSecond;
  }
  settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  settings.c_cflag |= kWordLength[lineControl & uart::kLcrWordLengthMask];
  if (lineControl & uart::kLcrTwoStopBits) settings.c_cflag |= CSTOPB;
  if (lineControl & uart::kLcrParityEnable) {
    settings.c_cflag |= PARENB;
    if (!(lineControl & uart::kLcrEvenParity)) settings.c_cflag |= PARODD;
    if (lineControl & uart::kLcrStickParity) settings.c_cflag |= CMSPAR;
  }
  return chosen;
}

void SerialDevice::ControlLinesChanged(bool dtr, bool rts) {
  if (modemControl_) {
    int raise = 0;
    int lower = 0;
    if (!controlKnown_ || dtr != dtr_) (dtr ? raise : lower) |= TIOCM_DTR;
    if (!controlKnown_ || rts != rts_) (rts ? raise : lower) |= TIOCM_RTS;
    // A device without modem control refuses these; it is then taken as a
    // cable with every status line on.
    if ((raise && ioctl(fd_, TIOCMBIS, &raise) != 0) || (lower && ioctl(fd_, TIOCMBIC, &lower) != 0)) {
      modemControl_ = false;
      ReadStatus();
    }
  }
  controlKnown_ = true;
  dtr_ = dtr;
  rts_ = rts;
  statusDue_ = true;  // the modem may answer a DTR change at once
}

void SerialDevice::LineSettingsChanged(std::uint32_t bitsPerSecond, std::uint8_t lineControl) {
  const bool breakOn = (lineControl & uart::kLcrBreak) != 0;
  if (breakOn != breakOn_) {
    data_->Flush();
    ioctl(fd_, breakOn ? TIOCSBRK : TIOCCBRK);
    breakOn_ = breakOn;
  }
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  const termios before = settings;
  if (const std::uint32_t rate = Frame(settings, bitsPerSecond, lineControl)) speed_ = rate;
  // Written only when something changed: the driver writes LCR often.
  if (settings.c_cflag == before.c_cflag && cfgetospeed(&settings) == cfgetospeed(&before)) return;
  data_->Flush();  // what was sent before the change goes out as it was framed
  tcsetattr(fd_, TCSANOW, &settings);
}

bool SerialDevice::ReadyToTransmit() const { return data_->CanSend(); }

void SerialDevice::Transmit(std::uint8_t byte) {
  data_->Send(byte);
  if (!data_->CanSend()) wasReady_ = false;
}

void SerialDevice::ReceiverHasRoom() { Deliver(); }

void SerialDevice::Deliver() {
  while (port_ && data_->Available() > 0 && port_->CanReceive()) port_->Receive(data_->Take());
}

void SerialDevice::LineChanged() {
  Deliver();
  if (!data_->Connected()) {
    SetStatus({});  // the device went away
  } else if (!wasReady_ && data_->CanSend()) {
    wasReady_ = true;
    if (port_) port_->PeerReadyToTransmit();
  }
}

void SerialDevice::ReadStatus() {
  if (!data_->Connected()) {
    SetStatus({});
    return;
  }
  StatusLines lines{true, true, false, true};
  int bits = 0;
  if (modemControl_ && ioctl(fd_, TIOCMGET, &bits) == 0) {
    lines.cts = bits & TIOCM_CTS;
    lines.dsr = bits & TIOCM_DSR;
    lines.ri = bits & TIOCM_RI;
    lines.dcd = bits & TIOCM_CD;
  } else {
    modemControl_ = false;
  }
  SetStatus(lines);
}

void SerialDevice::SetStatus(StatusLines lines) {
  const bool changed =
      lines.cts != lines_.cts || lines.dsr != lines_.dsr || lines.ri != lines_.ri || lines.dcd != lines_.dcd;
  lines_ = lines;
  if (changed && port_) port_->StatusLinesChanged();
}

void SerialDevice::AddWatches(PollSet& set) { data_->AddWatches(set); }

void SerialDevice::OnReady(int fd, short revents) { data_->OnReady(fd, revents); }

MicroTime SerialDevice::NextDeadline() {
  MicroTime next = data_->NextDeadline();
  if (statusDue_) return 0;
  if (dtr_ && modemControl_ && nextStatus_ < next) next = nextStatus_;
  return next;
}

void SerialDevice::OnTime(MicroTime now) {
  data_->OnTime(now);
  if (statusDue_ || (dtr_ && modemControl_ && now >= nextStatus_)) {
    statusDue_ = false;
    nextStatus_ = now + kStatusInterval;
    ReadStatus();
  }
}

void SerialDevice::Flush() { data_->Flush(); }

void SerialDevice::Finish() { data_->Finish(); }

}  // namespace platform
