// A WebSocket client as small as a test needs: it dials the listener, asks
// for the upgrade (or sends any request), sends frames masked or not, and
// reads the server's frames, all with the patience of a busy machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/web/websocket_codec.h"
#include "tests/support/patience.h"

namespace testing_support {

inline constexpr std::string_view kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

inline std::string UpgradeRequest(std::string_view extraHeaders = "", std::string_view path = "/ws") {
  std::string text = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n";
  text += "Connection: Upgrade\r\nSec-WebSocket-Key: " + std::string(kSampleKey) + "\r\nSec-WebSocket-Version: 13\r\n";
  text += extraHeaders;
  text += "\r\n";
  return text;
}

struct ServerFrame {
  net::WebSocketOpcode opcode;
  std::string payload;
};

class WebSocketClient {
 public:
  // Speaks over a connected socket, which it closes at the end.
  explicit WebSocketClient(int fd) : fd_(fd) {}
  ~WebSocketClient() { Close(); }
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // A client connected to the loopback listener on `port`, from the
  // loopback address `from` (any of 127.0.0.0/8 is this machine); fd() is -1
  // on failure.
  static int Dial(std::uint16_t port, const char* from = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
      }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool SendFrame(net::WebSocketOpcode opcode, std::string_view payload, bool fin = true, bool masked = true) {
    static const std::uint8_t mask[4] = {0xA5, 0x5A, 0x0F, 0xF0};
    std::string frame;
    net::AppendFrame(frame, opcode, payload, fin, masked ? mask : nullptr);
    return SendRaw(frame);
  }
  bool SendText(std::string_view keys) { return SendFrame(net::WebSocketOpcode::kText, keys); }

  // The answer's head (through the blank line); empty if the server closed first.
  std::string ReadResponseHead() {
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
      if (!Fill()) return "";
    }
    const std::size_t end = buffer_.find("\r\n\r\n") + 4;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return head;
  }
  // Everything until the server closes.
  std::string ReadToEnd() {
    while (Fill()) {
    }
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
  }
  // True when the server has sent nothing and not closed within `waitMs`.
  bool Quiet(int waitMs = 0) {
    pollfd watch{fd_, POLLIN, 0};
    return buffer_.empty() && poll(&watch, 1, waitMs) == 0;
  }
  // Sends the upgrade request and reads the answer; true on 101.
  bool Open(std::string_view extraHeaders = "") {
    if (!SendRaw(UpgradeRequest(extraHeaders))) return false;
    return ReadResponseHead().rfind("HTTP/1.1 101 ", 0) == 0;
  }

  // The next frame; nothing when the server closed the connection first.
  std::optional<ServerFrame> ReadFrame() {
    for (;;) {
      if (buffer_.size() >= 2) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
        std::uint64_t length = byte(1) & 0x7F;
        std::size_t at = 2;
        if (length == 126 && buffer_.size() >= 4) {
          length = std::uint64_t{byte(2)} << 8 | byte(3);
          at = 4;
        } else if (length == 127 && buffer_.size() >= 10) {
          length = 0;
          for (int i = 0; i < 8; ++i) length = length << 8 | byte(2 + static_cast<std::size_t>(i));
          at = 10;
        }
        if (length < 126 || at > 2) {
          if (buffer_.size() >= at + length) {
            ServerFrame frame{static_cast<net::WebSocketOpcode>(byte(0) & 0x0F), buffer_.substr(at, length)};
            buffer_.erase(0, at + length);
            return frame;
          }
        }
      }
      if (!Fill()) return std::nullopt;
    }
  }
  // Reads frames until the text frames' text holds `needle` (its `count`th
  // time); false when the connection ended first.  Control frames are kept
  // for Controls().
  bool ReadTextUntil(std::string_view needle, int count = 1) {
    for (;;) {
      int seen = 0;
      for (std::size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++seen;
      if (seen >= count) return true;
      const std::optional<ServerFrame> frame = ReadFrame();
      if (!frame) return false;
      if (frame->opcode == net::WebSocketOpcode::kText) {
        text_ += frame->payload;
        ++textFrames_;
      } else {
        controls_.push_back(*frame);
      }
    }
  }
  // The close frame the server sent (its code), reading up to it; 0 if none came.
  std::uint16_t ReadCloseCode() {
    for (;;) {
      for (const ServerFrame& frame : controls_) {
        if (frame.opcode == net::WebSocketOpcode::kClose && frame.payload.size() >= 2) {
          return static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame.payload[0]) << 8 |
                                            static_cast<std::uint8_t>(frame.payload[1]));
        }
      }
      const std::optional<ServerFrame> frame = ReadFrame();
      if (!frame) return 0;
      if (frame->opcode == net::WebSocketOpcode::kText) {
        text_ += frame->payload;
      } else {
        controls_.push_back(*frame);
      }
    }
  }

  const std::string& Text() const { return text_; }
  int TextFrames() const { return textFrames_; }
  const std::vector<ServerFrame>& Controls() const { return controls_; }
  // The server reset the connection instead of closing it: what it sent last may be lost.
  bool WasReset() const { return reset_; }
  // Bytes read from the wire so far, frame headers and all.
  std::size_t BytesReceived() const { return received_; }

 private:
  // Reads more from the server; false at its end (or after the patience ran out).
  bool Fill() {
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, kPatienceMs) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == ECONNRESET) reset_ = true;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    received_ += static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  std::string buffer_;
  std::string text_;
  int textFrames_ = 0;
  std::size_t received_ = 0;
  bool reset_ = false;
  std::vector<ServerFrame> controls_;
};

}  // namespace testing_support
