// The part every line on file descriptors shares: non-blocking descriptors,
// bounded send and receive buffers, output handed to the system in bursts,
// and the end of the connection noticed as loss of carrier.
//
// A line reads from the system only while its receive buffer has room, so a
// caller who floods is held back by the system's own flow control; it takes
// bytes to send only while its send buffer has room, which the modem shows as
// CTS.  End of input, a hang-up or an error on either descriptor is loss of
// carrier; bytes already received stay readable until they are taken.
//
// A terminal as a line is set raw while attached, and put back as it was.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "net/bytes/byte_ring.h"
#include "platform/hw/line.h"

namespace platform {

struct LineBuffers {
  std::size_t receive = 4096;  // bytes read ahead from the system
  std::size_t send = 16384;    // bytes waiting for the system; CanSend turns false beyond
  std::size_t burst = 4096;    // a send buffer this full is handed over at once
  std::size_t reserve = 1024;  // room in the send buffer kept for a protocol's own answers
};

class FdLine : public Line {
 public:
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  bool Connected() const override;
  std::size_t Available() const override;
  std::uint8_t Take() override;
  bool CanSend() const override;
  void Send(std::uint8_t byte) override;
  void HangUp() override;

  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;
  void Flush() override;
  void Finish() override;

  // Longest time Finish waits for the system to take the last output.
  static constexpr int kFinishWaitMs = 2000;

 protected:
  explicit FdLine(const LineBuffers& buffers = {});

  // The connection is up on these descriptors (they may be one and the same).
  void Attach(int readFd, int writeFd);
  // Ends the connection on the descriptors in the way of this kind of line
  // (on a hang-up or when the caller is gone); they are already back in the
  // mode they were found in.
  virtual void Release(int readFd, int writeFd) = 0;
  // Forgets the descriptors without ending anything, their mode put back: the
  // program ends and the connection is left to whoever shares it.
  void Detach();

  // Received bytes as read: a protocol line decodes them, answers into the
  // send buffer.  By default they are data.
  virtual void Received(const std::uint8_t* bytes, std::size_t n);
  // How many bytes may be read now without overrunning either buffer.
  virtual std::size_t ReadRoom() const;
  // One byte of the door's output into the send buffer.
  virtual void Encode(std::uint8_t byte);
  // Most bytes one byte of output takes in the send buffer.
  virtual std::size_t EncodedSize() const { return 1; }

  net::ByteRing& receiveBuffer() { return rx_; }
  const net::ByteRing& receiveBuffer() const { return rx_; }
  net::ByteRing& sendBuffer() { return tx_; }
  const net::ByteRing& sendBuffer() const { return tx_; }
  bool Attached() const { return readFd_ >= 0; }

 private:
  enum class Change { kNotify, kDefer };
  void ReadInput(Change change);
  // Writes what the system takes now; false when the connection broke.
  bool WriteOutput();
  void End(Change change);
  void ReleaseAll();
  // The input ended and the last received byte is taken: the connection is over.
  bool EndIfDrained();
  void CheckRoom(Change change);
  void Changed(Change change);

  LineBuffers limits_;
  net::ByteRing rx_;
  net::ByteRing tx_;
  int readFd_ = -1;
  int writeFd_ = -1;
  int readFlags_ = 0;  // the descriptors' status flags as found, put back on release
  int writeFlags_ = 0;
  int terminalFd_ = -1;  // a terminal set raw, its mode as found put back on release
  termios terminalMode_{};
  bool socket_ = false;         // written with send(), which never raises SIGPIPE
  bool inputEnded_ = false;     // end of input read; carrier goes when the buffer is drained
  bool ended_ = false;          // the connection is over
  bool writeBlocked_ = false;   // the system took no more; wait for poll to say it will
  bool wasFull_ = false;        // CanSend was false: room opening is news
  bool pendingNotify_ = false;  // a change seen inside a call from the modem, told later
};

}  // namespace platform
