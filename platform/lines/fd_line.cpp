#include "platform/lines/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 4096;

int SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void RestoreFlags(int fd, int flags) {
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

FdLine::FdLine(const LineBuffers& buffers)
    : limits_(buffers), rx_(buffers.receive), tx_(buffers.send + buffers.reserve) {}

FdLine::~FdLine() { Detach(); }

void FdLine::Attach(int readFd, int writeFd) {
  readFd_ = readFd;
  writeFd_ = writeFd;
  // A terminal as the caller's line (a host that runs the door on a pty)
  // passes bytes as they are while the door has it: each key at once, not
  // echoed, no signal from Ctrl-C, and the door's line ends unchanged.
  for (const int fd : {readFd, writeFd}) {
    if (terminalFd_ >= 0 || tcgetattr(fd, &terminalMode_) != 0) continue;
    termios raw = terminalMode_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) terminalFd_ = fd;
  }
  readFlags_ = SetNonBlocking(readFd);
  writeFlags_ = writeFd == readFd ? readFlags_ : SetNonBlocking(writeFd);
  socket_ = IsSocket(writeFd);
  inputEnded_ = ended_ = wasFull_ = false;
  rx_.Clear();
  tx_.Clear();
}

void FdLine::Detach() {
  if (!Attached()) return;
  if (terminalFd_ >= 0) tcsetattr(terminalFd_, TCSANOW, &terminalMode_);
  terminalFd_ = -1;
  RestoreFlags(readFd_, readFlags_);
  if (writeFd_ != readFd_) RestoreFlags(writeFd_, writeFlags_);
  readFd_ = writeFd_ = -1;
}

void FdLine::ReleaseAll() {
  if (!Attached()) return;
  const int readFd = readFd_;
  const int writeFd = writeFd_;
  Detach();
  Release(readFd, writeFd);
}

bool FdLine::Connected() const { return Attached() && !ended_ && !(inputEnded_ && rx_.Empty()); }

std::size_t FdLine::Available() const { return rx_.Size(); }

std::uint8_t FdLine::Take() {
  const std::uint8_t byte = rx_.Take();
  if (inputEnded_ && rx_.Empty()) pendingNotify_ = true;  // the last byte before the end: carrier goes
  return byte;
}

bool FdLine::CanSend() const {
  // Output to a line with nobody on it is thrown away, as a modem without
  // carrier does; it never holds the door up.
  if (!Connected()) return true;
  return tx_.Size() + EncodedSize() <= limits_.send;
}

void FdLine::Send(std::uint8_t byte) {
  if (!Connected()) return;
  if (tx_.Size() + EncodedSize() > limits_.send) {
    if (!writeBlocked_ && !WriteOutput()) {
      End(Change::kDefer);
      return;
    }
    // Still full: the byte is lost, as on a modem whose CTS was ignored.
    if (tx_.Size() + EncodedSize() > limits_.send) return;
  }
  Encode(byte);
  if (tx_.Size() >= limits_.burst && !writeBlocked_ && !WriteOutput()) {
    End(Change::kDefer);
    return;
  }
  if (tx_.Size() + EncodedSize() > limits_.send) wasFull_ = true;
}

void FdLine::HangUp() {
  if (!Attached()) return;
  WriteOutput();  // what the system takes at once still goes
  ended_ = true;
  rx_.Clear();
  tx_.Clear();
  ReleaseAll();
}

void FdLine::Received(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) rx_.Put(bytes[i]);
}

std::size_t FdLine::ReadRoom() const { return rx_.Room(); }

void FdLine::Encode(std::uint8_t byte) { tx_.Put(byte); }

void FdLine::AddWatches(PollSet& set) {
  if (!Attached() || ended_) return;
  const short readEvents = !inputEnded_ && ReadRoom() > 0 ? POLLIN : 0;
  const short writeEvents = tx_.Empty() ? 0 : POLLOUT;
  if (readFd_ == writeFd_) {
    if (readEvents | writeEvents) set.Watch(readFd_, static_cast<short>(readEvents | writeEvents), this);
    return;
  }
  if (readEvents) set.Watch(readFd_, readEvents, this);
  // Watched even with nothing to write, for the error a closed reader gives.
  set.Watch(writeFd_, writeEvents, this);
}

void FdLine::OnReady(int fd, short revents) {
  if (!Attached() || ended_) return;
  if (revents & (POLLERR | POLLNVAL)) {
    End(Change::kNotify);
    return;
  }
  const bool reading = fd == readFd_;
  const bool writing = fd == writeFd_;
  if (reading && (revents & (POLLIN | POLLHUP)) && ReadRoom() > 0) ReadInput(Change::kNotify);
  if (!Attached() || ended_ || !writing) return;
  if (revents & POLLOUT) {
    if (!WriteOutput()) {
      End(Change::kNotify);
      return;
    }
    CheckRoom(Change::kNotify);
  }
  // The reader of a separate output is gone.  (On a socket the hang-up is
  // met as the end of input or a failing write.)
  if (!reading && (revents & POLLHUP)) End(Change::kNotify);
}

void FdLine::ReadInput(Change change) {
  bool got = false;
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    const std::size_t room = std::min(ReadRoom(), sizeof chunk);
    if (room == 0) break;
    const ssize_t n = read(readFd_, chunk, room);
    if (n > 0) {
      Received(chunk, static_cast<std::size_t>(n));
      got = true;
      if (static_cast<std::size_t>(n) < room) break;  // the system has no more for now
      continue;
    }
    if (n == 0) {
      inputEnded_ = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    End(change);  // ECONNRESET, EIO from a terminal that went away, ...
    return;
  }
  // A protocol's answers go out with the next burst or wait.
  EndIfDrained();
  if (got || inputEnded_) Changed(change);
}

bool FdLine::WriteOutput() {
  if (!Attached() || ended_) return true;
  writeBlocked_ = false;
  while (!tx_.Empty()) {
    std::size_t length = 0;
    const std::uint8_t* bytes = tx_.ReadSpan(length);
    const ssize_t n = socket_ ? send(writeFd_, bytes, length, MSG_NOSIGNAL) : write(writeFd_, bytes, length);
    if (n > 0) {
      tx_.Consume(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writeBlocked_ = true;  // tried again only when poll finds room
      break;
    }
    return false;  // EPIPE, ECONNRESET, EIO: the caller is gone
  }
  return true;
}

void FdLine::CheckRoom(Change change) {
  if (wasFull_ && tx_.Size() + EncodedSize() <= limits_.send) {
    wasFull_ = false;
    Changed(change);
  }
}

bool FdLine::EndIfDrained() {
  if (!Attached() || ended_ || !inputEnded_ || !rx_.Empty()) return false;
  WriteOutput();
  ended_ = true;
  tx_.Clear();
  ReleaseAll();
  return true;
}

void FdLine::End(Change change) {
  ended_ = true;
  rx_.Clear();
  tx_.Clear();
  ReleaseAll();
  Changed(change);
}

void FdLine::Changed(Change change) {
  if (change == Change::kNotify) {
    Notify();
  } else {
    pendingNotify_ = true;
  }
}

void FdLine::Flush() {
  if (!Attached() || ended_) return;
  if (!tx_.Empty() && !writeBlocked_ && !WriteOutput()) {
    End(Change::kNotify);
    return;
  }
  CheckRoom(Change::kNotify);
}

MicroTime FdLine::NextDeadline() { return pendingNotify_ ? 0 : kNever; }

void FdLine::OnTime(MicroTime) {
  if (!pendingNotify_) return;
  pendingNotify_ = false;
  EndIfDrained();
  Notify();
}

void FdLine::Finish() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFinishWaitMs);
  while (Attached() && !ended_ && !tx_.Empty()) {
    if (!WriteOutput()) {
      End(Change::kDefer);
      return;
    }
    if (tx_.Empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watch{writeFd_, POLLOUT, 0};
    if (poll(&watch, 1, static_cast<int>(left)) == 0) break;
  }
}

}  // namespace platform
