/*
 * Turns a byte stream into WebSocket frames and back. Read gathers a header, has AcceptHeader
 * check it and set up the frame, then unmasks the payload and calls EndFrame, which delivers
 * control frames and makes ready for the next header. All progress is kept in members, so a call
 * may end at any byte and the next one goes on from there. On the way out, EncodeFrameHeader
 * writes the shortest header and AppendFrame adjusts it for fragments and masking.
 */
#include "net/web/websocket_codec.h"

#include <algorithm>

namespace net {

namespace {

bool IsControl(WebSocketOpcode opcode) { return static_cast<std::uint8_t>(opcode) >= 0x8; }

bool IsKnown(std::uint8_t opcode) { return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA); }

// The codes a peer may put in a close frame (RFC 6455, 7.4).
bool IsSendableCloseCode(std::uint16_t code) {
  // 1005 is in neither range, so a sink that is given kNoStatus knows that the frame carried no
  // code.
  if (code >= 3000 && code <= 4999) return true;
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

}  // namespace

void WebSocketFrameReader::Read(const std::uint8_t* bytes, std::size_t n, WebSocketFrameSink& sink) {
  std::size_t at = 0;
  while (!Stopped()) {
    if (!inPayload_) {
      while (headerHave_ < headerNeed_ && at < n) {
        header_[headerHave_++] = bytes[at++];
        // The second byte tells how long the header is.
        if (headerHave_ == 2) {
          const std::uint8_t length = header_[1] & 0x7F;
          // A second byte of 0xFE has the mask bit and length 126, so the header is 2 + 2 + 4 = 8
          // bytes; the longest is 2 + 8 + 4 = 14, the size of header_.
          headerNeed_ = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + ((header_[1] & 0x80) ? 4 : 0);
        }
      }
      if (headerHave_ < headerNeed_) return;
      if (!AcceptHeader()) return;
      inPayload_ = true;
      // An empty payload must be ended here, since the return below would leave the frame open
      // when the input is used up. The loop then checks Stopped() again, as an empty close frame
      // stops the reader.
      if (payloadLeft_ == 0) {
        EndFrame(sink);
        continue;
      }
    }
    if (at == n) return;
    // The minimum is taken in 64 bits, so a huge payloadLeft_ is not truncated where size_t is
    // narrower.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, n - at));
    // Unmasked in small pieces, so a long frame never needs a buffer of its size.
    std::uint8_t piece[512];
    std::size_t done = 0;
    while (done < take) {
      const std::size_t size = std::min(sizeof piece, take - done);
      // maskAt_ counts through the whole frame, over pieces and calls, so the mask stays in step
      // wherever the input is cut.
      for (std::size_t i = 0; i < size; ++i) piece[i] = bytes[at + done + i] ^ mask_[maskAt_++ & 3];
      done += size;
      payloadLeft_ -= size;
      if (IsControl(opcode_)) {
        // This cannot overrun control_: AcceptHeader has refused control payloads over 125 bytes.
        std::copy(piece, piece + size, control_.begin() + static_cast<std::ptrdiff_t>(controlLength_));
        controlLength_ += size;
      } else {
        sink.MessageData(messageText_, piece, size, fin_ && payloadLeft_ == 0);
      }
    }
    at += take;
    if (payloadLeft_ == 0) EndFrame(sink);
  }
}

bool WebSocketFrameReader::AcceptHeader() {
  const std::uint8_t first = header_[0];
  const std::uint8_t second = header_[1];
  fin_ = (first & 0x80) != 0;
  const std::uint8_t opcode = first & 0x0F;
  std::uint64_t length = second & 0x7F;
  std::size_t at = 2;
  if (length == 126) {
    length = static_cast<std::uint64_t>(header_[2]) << 8 | header_[3];
    at = 4;
  } else if (length == 127) {
    length = 0;
    for (int i = 0; i < 8; ++i) length = length << 8 | header_[2 + i];
    at = 10;
  }
  // A length must be written in its shortest form (RFC 6455, 5.2).
  const bool longerThanNeeded = (at == 4 && length < 126) || (at == 10 && length <= 0xFFFF);
  if ((first & 0x70) != 0 || !IsKnown(opcode) || !(second & 0x80) || (length >> 63) != 0 || longerThanNeeded) {
    // Extension bits nobody agreed on, an opcode RFC 6455 does not define,
    // an unmasked client frame, a length with its top bit set or in a longer
    // form than it needs.
    fault_ = websocket_close::kProtocolError;
    return false;
  }
  opcode_ = static_cast<WebSocketOpcode>(opcode);
  if (IsControl(opcode_)) {
    // Checked before any payload is read, because Read copies control payloads with no bound of
    // its own.
    if (!fin_ || length > kMaxControlPayload) {
      fault_ = websocket_close::kProtocolError;
      return false;
    }
    controlLength_ = 0;
  } else if (opcode_ == WebSocketOpcode::kContinuation) {
    if (!inMessage_) {
      fault_ = websocket_close::kProtocolError;
      return false;
    }
  } else {
    if (inMessage_) {  // a new message before the last one ended
      fault_ = websocket_close::kProtocolError;
      return false;
    }
    inMessage_ = true;
    // Kept for the whole message, as continuation frames do not repeat the kind. Control frames
    // between fragments leave it alone.
    messageText_ = opcode_ == WebSocketOpcode::kText;
    messageLength_ = 0;
  }
  if (!IsControl(opcode_)) {
    // Subtracting avoids overflow in a sum, and messageLength_ never exceeds maxMessage_. With a
    // bound of 65536 and 65000 bytes read, a frame of 536 passes and one of 537 is refused before
    // its payload is read.
    if (length > maxMessage_ - messageLength_) {
      fault_ = websocket_close::kTooBig;
      return false;
    }
    messageLength_ += length;
  }
  std::copy(header_ + at, header_ + at + 4, mask_);
  maskAt_ = 0;
  payloadLeft_ = length;
  frameLength_ = length;
  return true;
}

void WebSocketFrameReader::EndFrame(WebSocketFrameSink& sink) {
  // A view into control_, which the next control frame overwrites, so a sink must copy what it
  // wants to keep.
  const std::string_view control(control_.data(), controlLength_);
  inPayload_ = false;
  headerHave_ = 0;
  headerNeed_ = 2;
  switch (opcode_) {
    case WebSocketOpcode::kPing:
      sink.Ping(control);
      break;
    case WebSocketOpcode::kPong:
      sink.Pong(control);
      break;
    case WebSocketOpcode::kClose: {
      if (control.size() == 1) {
        fault_ = websocket_close::kProtocolError;
        return;
      }
      std::uint16_t code = websocket_close::kNoStatus;
      if (control.size() >= 2) {
        code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(control[0]) << 8 |
                                          static_cast<std::uint8_t>(control[1]));
        if (!IsSendableCloseCode(code)) {
          fault_ = websocket_close::kProtocolError;
          return;
        }
      }
      closed_ = true;
      sink.Close(code, control.substr(std::min<std::size_t>(2, control.size())));
      break;
    }
    default:
      // An empty final frame still ends its message.
      if (fin_ && frameLength_ == 0) sink.MessageData(messageText_, nullptr, 0, true);
      if (fin_) inMessage_ = false;
      break;
  }
}

std::size_t EncodeFrameHeader(WebSocketOpcode opcode, std::uint64_t length, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode));
  if (length < 126) {
    out[1] = static_cast<std::uint8_t>(length);
    return 2;
  }
  if (length <= 0xFFFF) {
    // 126 and 127 in the length field announce a longer form. A length of 300 is written as 126,
    // 1, 44.
    out[1] = 126;
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
  return 10;
}

void AppendFrame(std::string& out, WebSocketOpcode opcode, std::string_view payload, bool fin,
                 const std::uint8_t* mask) {
  std::uint8_t header[kMaxFrameHeader];
  const std::size_t size = EncodeFrameHeader(opcode, payload.size(), header);
  if (!fin) header[0] &= 0x7F;
  if (mask) header[1] |= 0x80;
  out.append(reinterpret_cast<const char*>(header), size);
  if (mask) out.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    out += static_cast<char>(mask ? payload[i] ^ static_cast<char>(mask[i & 3]) : payload[i]);
  }
}

std::string ClosePayload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // Two of the 125 bytes hold the code, which leaves 123 for the reason.
  payload += reason.substr(0, kMaxControlPayload - 2);
  return payload;
}

}  // namespace net
