// A caller on a WebSocket: the line behind the modem once a browser's
// upgrade request has been answered (websocket_http.h answers it).
//
// The door's output goes out as text frames, CP437 written as UTF-8 for the
// terminal in the page; control characters the terminal acts on (CR, LF, BS,
// BEL, TAB, FF, ESC) pass as they are, NUL is left out.  Bytes are gathered
// into one frame per burst, sealed when the machine flushes.  Text frames in
// are keys: UTF-8 turned into CP437 bytes, "?" for a character the code page
// lacks, DEL (the browser's Backspace) as the PC's Backspace.  Whatever else a
// browser sends never reaches the door: pings are answered, and a close, a
// binary message or a broken rule of the protocol closes the WebSocket with
// its code and is loss of carrier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lines/fd_line.h"
#include "platform/lines/websocket_codec.h"

namespace platform {

class WebSocketLine final : public FdLine, private WebSocketFrameSink {
 public:
  // The longest message a caller may send: keys, or a paste of them.
  static constexpr std::size_t kMaxMessage = 65536;
  // The door's output is sealed into a frame once this much has gathered.
  static constexpr std::size_t kFramePayload = 1024;

  // Takes over a connected socket whose upgrade has been answered; `early`
  // is what the caller sent after its request head, read with it.
  static std::unique_ptr<WebSocketLine> Adopt(int fd, std::string_view early, const LineBuffers& buffers = {});
  ~WebSocketLine() override;

  void HangUp() override;
  void Flush() override;
  // The door has ended: the last output goes, then a close frame.
  void Finish() override;

  // The close code this side sent, 0 while it has sent none.
  std::uint16_t SentCloseCode() const { return sentClose_; }

 protected:
  void Release(int readFd, int writeFd) override;
  void Received(const std::uint8_t* bytes, std::size_t n) override;
  std::size_t ReadRoom() const override;
  void Encode(std::uint8_t byte) override;
  std::size_t EncodedSize() const override { return kMaxFrameHeader + kFramePayload + kMaxUtf8 - 1; }

 private:
  static constexpr std::size_t kMaxUtf8 = 3;  // the longest UTF-8 form of a CP437 glyph
  // The longest answer one frame read can call for: a close with its reason.
  static constexpr std::size_t kAnswerRoom = 2 + kMaxControlPayload;

  WebSocketLine(int fd, const LineBuffers& buffers);

  void MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) override;
  void Ping(std::string_view payload) override;
  void Pong(std::string_view payload) override;
  void Close(std::uint16_t code, std::string_view reason) override;

  // One key, as a code point, into the receive buffer.
  void Key(char32_t codePoint);
  // The gathered output as one text frame into the send buffer.
  void SealFrame();
  void SendControl(WebSocketOpcode opcode, std::string_view payload);
  // Sends a close frame and reads no more: the caller's carrier goes once the
  // keys already received are taken.
  void StartClose(std::uint16_t code, std::string_view reason);

  int fd_;
  WebSocketFrameReader reader_{kMaxMessage};
  std::string staged_;           // output not yet in a frame
  std::uint8_t pendingUtf8_[4] = {};  // the start of a key's UTF-8 form cut off by a frame's end
  std::size_t pendingHave_ = 0;
  std::size_t pendingNeed_ = 0;
  std::uint16_t sentClose_ = 0;
};

}  // namespace platform
