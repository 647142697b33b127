#include "platform/lines/websocket_line.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"

namespace platform {

namespace {

// The door's byte as the page's terminal should get it.  A charset of the
// line's own, kept to this one place so that a shared translation can take
// its place.
void AppendTerminalText(std::uint8_t byte, std::string& out) {
  switch (byte) {
    case 0x00:
      return;  // padding; a terminal would show nothing either
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B:
      out += static_cast<char>(byte);
      return;
    default:
      if (byte >= 0x20 && byte < 0x7F) {
        out += static_cast<char>(byte);
      } else {
        AppendUtf8(out, Cp437ToUnicode(byte));
      }
  }
}

// How many bytes the UTF-8 sequence that `lead` starts has; 0 when `lead`
// cannot start one.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::unique_ptr<WebSocketLine> WebSocketLine::Adopt(int fd, std::string_view early, const LineBuffers& buffers) {
  std::unique_ptr<WebSocketLine> line(new WebSocketLine(fd, buffers));
  if (!early.empty()) line->Received(reinterpret_cast<const std::uint8_t*>(early.data()), early.size());
  return line;
}

WebSocketLine::WebSocketLine(int fd, const LineBuffers& buffers) : FdLine(buffers), fd_(fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a keystroke's echo goes at once
  Attach(fd, fd);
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
  AppendTerminalText(byte, staged_);
  if (staged_.size() >= kFramePayload) SealFrame();
}

void WebSocketLine::SealFrame() {
  if (staged_.empty()) return;
  std::uint8_t header[kMaxFrameHeader];
  const std::size_t size = EncodeFrameHeader(WebSocketOpcode::kText, staged_.size(), header);
  ByteRing& out = sendBuffer();
  // Send makes room for a whole frame before it stages a byte; a frame that
  // cannot go whole waits for the next flush rather than go torn.
  if (out.Room() < size + staged_.size()) return;
  for (std::size_t i = 0; i < size; ++i) out.Put(header[i]);
  for (const char c : staged_) out.Put(static_cast<std::uint8_t>(c));
  staged_.clear();
}

void WebSocketLine::SendControl(WebSocketOpcode opcode, std::string_view payload) {
  std::string frame;
  AppendFrame(frame, opcode, payload);
  ByteRing& out = sendBuffer();
  if (out.Room() < frame.size()) return;  // ReadRoom keeps this room; never met
  for (const char c : frame) out.Put(static_cast<std::uint8_t>(c));
}

void WebSocketLine::StartClose(std::uint16_t code, std::string_view reason) {
  if (sentClose_ != 0 || !Attached()) return;
  SealFrame();
  sentClose_ = code;
  SendControl(WebSocketOpcode::kClose, ClosePayload(code, reason));
  // The next read meets the end of input, which is loss of carrier once the
  // keys already received are taken; the close frame goes out with it.
  shutdown(fd_, SHUT_RD);
}

void WebSocketLine::Received(const std::uint8_t* bytes, std::size_t n) {
  if (reader_.Stopped()) return;  // after a close nothing more is read
  reader_.Read(bytes, n, *this);
  switch (reader_.Fault()) {
    case 0:
      break;
    case websocket_close::kTooBig:
      StartClose(websocket_close::kTooBig, "a message longer than a line of keys");
      break;
    default:
      StartClose(reader_.Fault(), "a frame against RFC 6455");
      break;
  }
}

std::size_t WebSocketLine::ReadRoom() const {
  // Keys never take more room than the frames that bring them; an answer
  // (a pong, a close) at most its frame and the close's reason, and the
  // door's gathered output must still find room for its frame.
  const std::size_t sendRoom = sendBuffer().Room();
  const std::size_t keep = EncodedSize() + kAnswerRoom;
  const std::size_t answerRoom = sendRoom > keep ? sendRoom - keep : 0;
  return std::min(receiveBuffer().Room(), answerRoom);
}

void WebSocketLine::MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) {
  if (!text) {
    StartClose(websocket_close::kUnsupportedData, "keys come as text");
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = bytes[i];
    if (pendingNeed_ != 0) {
      if ((byte & 0xC0) == 0x80) {
        pendingUtf8_[pendingHave_++] = byte;
        if (pendingHave_ < pendingNeed_) continue;
        std::string_view sequence(reinterpret_cast<const char*>(pendingUtf8_), pendingHave_);
        const std::optional<char32_t> codePoint = TakeUtf8(sequence);
        pendingNeed_ = pendingHave_ = 0;
        Key(codePoint ? *codePoint : U'?');
        continue;
      }
      pendingNeed_ = pendingHave_ = 0;  // cut short: the broken character is one "?"
      Key(U'?');
    }
    if (byte < 0x80) {
      Key(byte);
    } else if (const std::size_t length = Utf8Length(byte)) {
      pendingUtf8_[0] = byte;
      pendingHave_ = 1;
      pendingNeed_ = length;
    } else {
      Key(U'?');
    }
  }
  if (last && pendingNeed_ != 0) {
    pendingNeed_ = pendingHave_ = 0;
    Key(U'?');
  }
}

void WebSocketLine::Key(char32_t codePoint) {
  std::uint8_t byte = '?';
  if (codePoint == 0x7F) {
    byte = 0x08;
  } else if (codePoint < 0x80) {
    byte = static_cast<std::uint8_t>(codePoint);
  } else if (const std::optional<std::uint8_t> cp437 = UnicodeToCp437(codePoint)) {
    byte = *cp437;
  }
  receiveBuffer().Put(byte);
}

void WebSocketLine::Ping(std::string_view payload) { SendControl(WebSocketOpcode::kPong, payload); }

void WebSocketLine::Pong(std::string_view) {}

void WebSocketLine::Close(std::uint16_t code, std::string_view) {
  // The caller's code is echoed, as RFC 6455 asks; a close without one is
  // answered as a normal end.
  StartClose(code == websocket_close::kNoStatus ? websocket_close::kNormal : code, "");
}

void WebSocketLine::HangUp() {
  if (Connected()) StartClose(websocket_close::kNormal, "the door hung up");
  FdLine::HangUp();
}

void WebSocketLine::Flush() {
  if (Connected()) SealFrame();
  FdLine::Flush();
}

void WebSocketLine::Finish() {
  if (Connected()) StartClose(websocket_close::kNormal, "the game has ended");
  FdLine::Finish();
}

}  // namespace platform
