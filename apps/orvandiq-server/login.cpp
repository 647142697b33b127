#include "apps/orvandiq-server/login.h"

#include <algorithm>

#include "bridge/caller_name.h"
#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"

namespace server {

namespace {

constexpr std::string_view kWelcome = "\r\nOrvandiq\r\n\r\nYour name: ";
constexpr std::string_view kAskAgain = "\r\nA name has 1 to 25 characters.\r\nYour name: ";
constexpr std::string_view kRefusedName = "\r\nYour name cannot be used here.\r\n";
// Each byte read gives at most this many bytes of answer (an echoed
// Backspace), and a line end at most the longest text besides.
constexpr std::size_t kAnswerPerByte = 3;
constexpr std::size_t kAnswerSlack = 128;
constexpr std::size_t kReadChunk = 512;
// A web caller's key is echoed in a frame of its own (its header and up to
// three bytes of UTF-8), and pings are answered with as much as they bring.
constexpr std::size_t kWebAnswerPerByte = 2 + 3 + 1;
constexpr std::size_t kWebAnswerSlack = kAnswerSlack + platform::WebSocketStream::MaxReply(0);

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead < 0xC2) return 1;  // ASCII, or a byte that cannot start a character
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 1;
}

}  // namespace

Login::Login(CallerKind kind, Charset charset)
    : kind_(kind), charset_(charset), output_(kOutputBytes), filtered_(kReadChunk + 8), data_(kReadChunk + 8) {}

void Login::Start() {
  if (kind_ == CallerKind::kRlogin) return;  // the RLogin client speaks first
  if (kind_ == CallerKind::kTelnet) {
    codec_.Open(output_);
    terminal_.Open(output_);
  }
  Say(kWelcome);
}

std::size_t Login::ReadRoom() const {
  if (outcome_ != Outcome::kGoingOn) return 0;
  const std::size_t room = output_.Room();
  if (kind_ == CallerKind::kWeb) {
    if (room <= kWebAnswerSlack) return 0;
    return std::min(kReadChunk, (room - kWebAnswerSlack) / kWebAnswerPerByte);
  }
  if (room <= kAnswerSlack) return 0;
  return std::min(kReadChunk, (room - kAnswerSlack) / kAnswerPerByte);
}

std::string Login::TerminalType() const {
  switch (kind_) {
    case CallerKind::kTelnet: return terminal_.TerminalType();
    case CallerKind::kRlogin: {
      // Whatever the client sent, what the journal and the node get of it is plain ASCII.
      std::string type = handshake_.TerminalType();
      for (char& c : type) {
        if (c <= 0x20 || c >= 0x7F) c = '?';
      }
      return type;
    }
    case CallerKind::kWeb: return "xterm";  // the page's terminal is xterm.js
    case CallerKind::kSsh: return "";        // the SSH session has it
  }
  return "";
}

void Login::Say(std::string_view cp437) {
  if (kind_ == CallerKind::kWeb) {
    // One frame for the whole text, or nothing for a caller who does not read.
    if (!stream_.Closed() && output_.Room() >= platform::kMaxFrameHeader + 3 * cp437.size()) {
      platform::WebSocketStream::AppendTextFrame(cp437, output_);
    }
    return;
  }
  if (kind_ == CallerKind::kRlogin && !handshakeAnswered_ && !cp437.empty()) AnswerHandshake();
  for (char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (output_.Room() < 8) return;  // a caller who does not read misses the rest
    std::string bytes(1, c);
    if (charset_ == Charset::kUtf8 && byte >= 0x80) {
      bytes.clear();
      platform::AppendUtf8(bytes, platform::Cp437ToUnicode(byte));
    }
    for (char b : bytes) {
      if (kind_ == CallerKind::kTelnet) {
        codec_.Encode(static_cast<std::uint8_t>(b), output_);
      } else {
        output_.Put(static_cast<std::uint8_t>(b));
      }
    }
  }
}

void Login::EndCall(std::uint16_t code, std::string_view reason) {
  if (kind_ == CallerKind::kWeb) stream_.Close(code, reason, output_);
}

void Login::Receive(const std::uint8_t* bytes, std::size_t n) {
  switch (kind_) {
    case CallerKind::kTelnet:
      ReceiveTelnet(bytes, n);
      break;
    case CallerKind::kRlogin:
      ReceiveRlogin(bytes, n);
      break;
    case CallerKind::kWeb:
      ReceiveWeb(bytes, n);
      break;
    case CallerKind::kSsh:
      // The channel is a plain stream: every byte is a key.
      for (std::size_t i = 0; i < n && outcome_ == Outcome::kGoingOn; ++i) Key(bytes[i]);
      break;
  }
  prompt_.EndOfArrival();
}

void Login::ReceiveWeb(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0 && !stream_.Closed()) {
    const std::size_t chunk = std::min(n, kReadChunk);
    data_.Clear();
    // The stream has translated the keys to CP437 already.
    stream_.Decode(bytes, chunk, data_, output_);
    while (!data_.Empty()) {
      const std::uint8_t key = data_.Take();
      if (outcome_ == Outcome::kGoingOn) Key(key);
    }
    bytes += chunk;
    n -= chunk;
  }
  if (stream_.Closed() && outcome_ == Outcome::kGoingOn) {
    const std::uint16_t code = stream_.SentCloseCode();
    outcome_ = Outcome::kFailed;
    failure_ = code == platform::websocket_close::kNormal || code == platform::websocket_close::kGoingAway
                   ? "the browser closed the page at the login"
                   : "the browser broke the WebSocket's rules (close " + std::to_string(code) + ")";
  }
}

void Login::ReceiveTelnet(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = std::min(n, kReadChunk);
    filtered_.Clear();
    data_.Clear();
    terminal_.Filter(bytes, chunk, filtered_, output_);
    std::size_t length = 0;
    while (!filtered_.Empty()) {
      const std::uint8_t* span = filtered_.ReadSpan(length);
      codec_.Decode(span, length, data_, output_);
      filtered_.Consume(length);
    }
    // Once named, what follows is still decoded (its negotiation counts) but
    // its keys are the door's to wait for, not the prompt's.
    while (!data_.Empty()) {
      const std::uint8_t key = data_.Take();
      if (outcome_ == Outcome::kGoingOn) Key(key);
    }
    bytes += chunk;
    n -= chunk;
  }
}

void Login::Key(std::uint8_t byte) {
  ++keys_;
  std::uint8_t key = byte;
  if (byte < 0x80) utf8Length_ = 0;  // a character cut short by a plain one is dropped
  if (charset_ == Charset::kUtf8 && (byte >= 0x80 || utf8Length_ > 0)) {
    utf8_[utf8Length_++] = byte;
    if (utf8Length_ < Utf8Length(utf8_[0])) return;
    std::string_view sequence(reinterpret_cast<const char*>(utf8_), utf8Length_);
    utf8Length_ = 0;
    const std::optional<char32_t> c = platform::TakeUtf8(sequence);
    const std::optional<std::uint8_t> cp437 = c ? platform::UnicodeToCp437(*c) : std::nullopt;
    // A character the code page lacks cannot be part of a name.
    if (!cp437 || *c < 0x80) return;
    key = *cp437;
  }
  std::string echo;
  if (prompt_.Key(key, echo) == NamePrompt::Step::kEntered) {
    const std::optional<std::string> name = bridge::CheckedCallerName(prompt_.Text());
    if (name) {
      name_ = *name;
      outcome_ = Outcome::kNamed;
      Say("\r\n");
      return;
    }
    prompt_.Clear();
    Say(kAskAgain);
    return;
  }
  Say(echo);
}

void Login::ReceiveRlogin(const std::uint8_t* bytes, std::size_t n) {
  if (outcome_ != Outcome::kGoingOn) return;
  handshake_.Feed(bytes, n);
  if (handshake_.state() == platform::RloginHandshake::State::kFailed) {
    outcome_ = Outcome::kFailed;
    failure_ = handshake_.failure();
    return;
  }
  if (handshake_.state() != platform::RloginHandshake::State::kDone) return;
  AnswerHandshake();
  Name(handshake_.clientUser());
}

void Login::AnswerHandshake() {
  // The hand-shake is taken: from here on a plain stream.  An RLogin client
  // shows nothing before this byte, so words said before the hand-shake has
  // ended (a time-out, a stop) come after it too.
  output_.Put(0);
  handshakeAnswered_ = true;
}

void Login::Name(std::string_view user) {
  std::string why;
  const std::optional<std::string> name = bridge::LinkedCallerName(user, charset_ == Charset::kUtf8, &why);
  if (!name) {
    outcome_ = Outcome::kFailed;
    failure_ = "the RLogin user name cannot be a caller's name: " + why;
    Say(kRefusedName);
    return;
  }
  name_ = *name;
  outcome_ = Outcome::kNamed;
}

}  // namespace server
