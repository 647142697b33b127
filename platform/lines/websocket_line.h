// A caller on a WebSocket: the line behind the modem once a browser's
// upgrade request has been answered (websocket_http.h answers it).  What
// travels inside the frames is WebSocketStream's: CP437 out as UTF-8 text,
// keys in, pings answered; a close from either side, a binary message or a
// broken rule of the protocol closes the WebSocket with its code and is loss
// of carrier.  The door's bytes are gathered into one frame per burst,
// sealed when the machine flushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/stream/caller_stream.h"
#include "platform/lines/fd_line.h"

namespace platform {

class WebSocketLine final : public FdLine {
 public:
  // The door's output is sealed into a frame once this much has gathered.
  static constexpr std::size_t kFramePayload = 1024;

  // Takes over a connected socket whose upgrade has been answered.  `early`
  // is what has been read from it and not decoded yet; `stream` the state of
  // the frames read before (a login's).
  static std::unique_ptr<WebSocketLine> Adopt(int fd, std::string_view early, const LineBuffers& buffers = {},
                                              const net::CallerStream& stream = net::WebSocketStream{});
  ~WebSocketLine() override;

  // The door hangs up (kDoorHungUp).
  void HangUp() override;
  // This side ends the call for a reason of its own, which the close frame
  // gives the page.
  void HangUpWith(std::uint16_t code, std::string_view reason);
  void Flush() override;
  // The door has ended: the last output goes, then a close frame.
  void Finish() override;

  // The close code this side sent, 0 while it has sent none.
  std::uint16_t SentCloseCode() const { return stream_.websocket().SentCloseCode(); }

 protected:
  void Release(int readFd, int writeFd) override;
  void Received(const std::uint8_t* bytes, std::size_t n) override;
  std::size_t ReadRoom() const override;
  void Encode(std::uint8_t byte) override;
  std::size_t EncodedSize() const override {
    return net::kMaxFrameHeader + kFramePayload + net::WebSocketStream::kMaxUtf8 - 1;
  }

 private:
  WebSocketLine(int fd, const LineBuffers& buffers, const net::CallerStream& stream);

  // The gathered output as one text frame into the send buffer.
  void SealFrame();
  // Sends a close frame and reads no more: the caller's carrier goes once the
  // keys already received are taken.
  void Close(std::uint16_t code, std::string_view reason);
  // The stream has closed: the next read meets the end of input.
  void StopReading();

  int fd_;
  net::CallerStream stream_;
  std::string staged_;  // output not yet in a frame
};

}  // namespace platform
