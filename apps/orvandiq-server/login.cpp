#include "apps/orvandiq-server/login.h"

#include <algorithm>

#include "bridge/caller_name.h"
#include "net/charset/cp437.h"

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
constexpr std::size_t kWebAnswerSlack = kAnswerSlack + net::WebSocketStream::MaxReply(0);

net::Protocol ProtocolOf(CallerKind kind) {
  switch (kind) {
    case CallerKind::kTelnet:
      return net::Protocol::kTelnet;
    case CallerKind::kRlogin:
      return net::Protocol::kRlogin;
    case CallerKind::kWeb:
      return net::Protocol::kWebSocket;
    case CallerKind::kSsh:
      return net::Protocol::kRaw;  // the channel is a plain stream: every byte is a key
  }
  return net::Protocol::kRaw;
}

}  // namespace

// A character the code page lacks cannot be part of a name: it is dropped,
// not made a "?".
Login::Login(CallerKind kind, net::Charset charset)
    : kind_(kind),
      output_(kOutputBytes),
      keys_(net::CallerStream(ProtocolOf(kind), charset).MaxKeys(kReadChunk)),
      stream_(ProtocolOf(kind), charset, net::Cp437Utf8Codec::Unknown::kDropped) {}

void Login::Start() {
  if (kind_ == CallerKind::kRlogin) return;  // the RLogin client speaks first
  stream_.Open(output_, true);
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
    case CallerKind::kTelnet:
      return stream_.telnet().TerminalType();
    case CallerKind::kRlogin: {
      // Whatever the client sent, what the journal and the node get of it is plain ASCII.
      std::string type = stream_.rlogin().TerminalType();
      for (char& c : type) {
        if (c <= 0x20 || c >= 0x7F) c = '?';
      }
      return type;
    }
    case CallerKind::kWeb:
      return "xterm";  // the page's terminal is xterm.js
    case CallerKind::kSsh:
      return "";  // the SSH session has it
  }
  return "";
}

void Login::Say(std::string_view cp437) {
  if (kind_ == CallerKind::kWeb) {
    // One frame for the whole text, or nothing for a caller who does not read.
    if (!stream_.websocket().Closed() && output_.Room() >= net::kMaxFrameHeader + 3 * cp437.size()) {
      stream_.EncodeText(cp437, output_);
    }
    return;
  }
  if (kind_ == CallerKind::kRlogin && !handshakeAnswered_ && !cp437.empty()) AnswerHandshake();
  for (char c : cp437) {
    if (output_.Room() < 8) return;  // a caller who does not read misses the rest
    stream_.Encode(static_cast<std::uint8_t>(c), output_);
  }
}

void Login::EndCall(std::uint16_t code, std::string_view reason) {
  if (kind_ == CallerKind::kWeb) stream_.websocket().Close(code, reason, output_);
}

void Login::Receive(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = std::min(n, kReadChunk);
    keys_.Clear();
    stream_.Decode(bytes, chunk, keys_, output_);
    // Once named, what follows is still decoded (its negotiation counts) but
    // its keys are the door's to wait for, not the prompt's.
    while (!keys_.Empty()) {
      const std::uint8_t key = keys_.Take();
      if (outcome_ == Outcome::kGoingOn && kind_ != CallerKind::kRlogin) Key(key);
    }
    bytes += chunk;
    n -= chunk;
  }
  if (kind_ == CallerKind::kRlogin) ReceiveRlogin();
  if (kind_ == CallerKind::kWeb) ReceiveWeb();
  prompt_.EndOfArrival();
}

void Login::ReceiveWeb() {
  const net::WebSocketStream& websocket = stream_.websocket();
  if (websocket.Closed() && outcome_ == Outcome::kGoingOn) {
    const std::uint16_t code = websocket.SentCloseCode();
    outcome_ = Outcome::kFailed;
    failure_ = code == net::websocket_close::kNormal || code == net::websocket_close::kGoingAway
                   ? "the browser closed the page at the login"
                   : "the browser broke the WebSocket's rules (close " + std::to_string(code) + ")";
  }
}

void Login::Key(std::uint8_t key) {
  ++keysTyped_;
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

void Login::ReceiveRlogin() {
  if (outcome_ != Outcome::kGoingOn) return;
  const net::RloginHandshake& handshake = stream_.rlogin();
  if (handshake.state() == net::RloginHandshake::State::kFailed) {
    outcome_ = Outcome::kFailed;
    failure_ = handshake.failure();
    return;
  }
  if (handshake.state() != net::RloginHandshake::State::kDone) return;
  AnswerHandshake();
  Name(handshake.clientUser());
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
  const std::optional<std::string> name = bridge::LinkedCallerName(user, charset() == net::Charset::kUtf8, &why);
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
