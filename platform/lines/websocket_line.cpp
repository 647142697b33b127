#include "platform/lines/websocket_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

std::unique_ptr<WebSocketLine> WebSocketLine::Adopt(int fd, std::string_view early, const LineBuffers& buffers,
                                                    const net::CallerStream& stream) {
  std::unique_ptr<WebSocketLine> line(new WebSocketLine(fd, buffers, stream));
  if (!early.empty()) line->Received(reinterpret_cast<const std::uint8_t*>(early.data()), early.size());
  return line;
}

WebSocketLine::WebSocketLine(int fd, const LineBuffers& buffers, const net::CallerStream& stream)
    : FdLine(buffers), fd_(fd), stream_(stream) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a keystroke's echo goes at once
  Attach(fd, fd);
  if (stream_.websocket().Closed()) StopReading();
}

WebSocketLine::~WebSocketLine() {
  Detach();
  if (fd_ >= 0) close(fd_);
}

void WebSocketLine::Release(int readFd, int) {
  shutdown(readFd, SHUT_RDWR);
  close(readFd);
  fd_ = -1;
}

void WebSocketLine::Encode(std::uint8_t byte) {
  if (stream_.websocket().Closed()) return;  // nothing may follow a close frame
  net::WebSocketStream::AppendTerminalText(byte, staged_);
  if (staged_.size() >= kFramePayload) SealFrame();
}

void WebSocketLine::SealFrame() {
  if (staged_.empty()) return;
  std::uint8_t header[net::kMaxFrameHeader];
  const std::size_t size = net::WebSocketStream::TextFrameHeader(staged_.size(), header);
  net::ByteRing& out = sendBuffer();
  // Send makes room for a whole frame before it stages a byte; a frame that
  // cannot go whole waits for the next flush rather than go torn.
  if (out.Room() < size + staged_.size()) return;
  for (std::size_t i = 0; i < size; ++i) out.Put(header[i]);
  for (const char c : staged_) out.Put(static_cast<std::uint8_t>(c));
  staged_.clear();
}

void WebSocketLine::Close(std::uint16_t code, std::string_view reason) {
  if (stream_.websocket().Closed() || !Attached()) return;
  SealFrame();
  stream_.websocket().Close(code, reason, sendBuffer());
  StopReading();
}

void WebSocketLine::StopReading() {
  // The end of input is loss of carrier once the keys already received are
  // taken; the close frame goes out with the last output before the socket
  // is closed.
  shutdown(fd_, SHUT_RD);
}

void WebSocketLine::Received(const std::uint8_t* bytes, std::size_t n) {
  if (stream_.websocket().Closed()) return;
  // The door's gathered output goes first: an answer never overtakes it.
  SealFrame();
  stream_.Decode(bytes, n, receiveBuffer(), sendBuffer());
  if (stream_.websocket().Closed()) StopReading();
}

std::size_t WebSocketLine::ReadRoom() const {
  // Keys and answers take as much room as MaxKeys and MaxReply say, and the
  // door's gathered output must still find room for its frame.
  const std::size_t keyRoom = receiveBuffer().Room();
  const std::size_t sendRoom = sendBuffer().Room();
  const std::size_t keep = EncodedSize() + net::WebSocketStream::MaxReply(0);
  const std::size_t answerRoom = sendRoom > keep ? sendRoom - keep : 0;
  return std::min(keyRoom > net::WebSocketStream::MaxKeys(0) ? keyRoom - net::WebSocketStream::MaxKeys(0) : 0,
                  answerRoom);
}

void WebSocketLine::HangUp() { HangUpWith(net::websocket_close::kDoorHungUp, "the door hung up"); }

void WebSocketLine::HangUpWith(std::uint16_t code, std::string_view reason) {
  if (Connected()) Close(code, reason);
  FdLine::HangUp();
}

void WebSocketLine::Flush() {
  if (Connected()) SealFrame();
  FdLine::Flush();
}

void WebSocketLine::Finish() {
  if (Connected()) Close(net::websocket_close::kNormal, "the game has ended");
  FdLine::Finish();
}

}  // namespace platform
