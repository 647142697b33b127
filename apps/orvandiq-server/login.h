// One caller between the accept and the node: the telnet or web name
// prompt, or the RLogin hand-shake that names the caller; in an SSH
// caller's node, the name prompt on the channel (--ssh-ask-name).  A web caller's
// login begins once the WebSocket is open and speaks inside its frames.
// What the caller sends and is sent goes through the caller's stream
// (net/stream/caller_stream.h), which the node goes on with once the caller
// is named.  It does no I/O itself: the server hands it what arrived and
// sends what it has put in Output(), so thousands of logins share one event
// loop.
//
// Memory stays bounded whatever the caller sends: the server reads only
// ReadRoom() bytes at a time, which is what the answers to them can take
// in the output buffer; a caller who never reads stops being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/orvandiq-server/name_prompt.h"
#include "apps/orvandiq-server/server_options.h"
#include "net/bytes/byte_ring.h"
#include "net/stream/caller_stream.h"

namespace server {

class Login {
 public:
  enum class Outcome { kGoingOn, kNamed, kFailed };
  static constexpr std::size_t kOutputBytes = 2048;

  Login(CallerKind kind, net::Charset charset);

  // What the server says first.
  void Start();
  // Bytes from the caller (at most ReadRoom() of them).
  void Receive(const std::uint8_t* bytes, std::size_t n);
  std::size_t ReadRoom() const;
  // Says `text` to the caller (a closing word) as the line's charset and protocol want it.
  void Say(std::string_view cp437);
  // The server ends the call: a web caller is sent the WebSocket's close
  // with `code` (websocket_codec.h), which the page reads as the ending.
  void EndCall(std::uint16_t code, std::string_view reason);

  net::ByteRing& Output() { return output_; }
  Outcome outcome() const { return outcome_; }
  // Keys the caller has typed so far (telnet and web: what reaches the
  // prompt, negotiation aside; RLogin: none).
  std::uint64_t Keys() const { return keysTyped_; }
  // The checked name, once named.
  const std::string& name() const { return name_; }
  // Why the login failed, for the journal.
  const std::string& failure() const { return failure_; }
  CallerKind kind() const { return kind_; }
  net::Charset charset() const { return stream_.charset(); }
  // The caller's stream as the login leaves it, for the node to go on with.
  const net::CallerStream& stream() const { return stream_; }
  std::string TerminalType() const;
  int Columns() const { return kind_ == CallerKind::kTelnet ? stream_.telnet().Columns() : 0; }
  int Rows() const { return kind_ == CallerKind::kTelnet ? stream_.telnet().Rows() : 0; }

 private:
  void ReceiveRlogin();
  void ReceiveWeb();
  void Key(std::uint8_t key);
  void AnswerHandshake();
  // The RLogin client user name as the caller's name, or the refusal.
  void Name(std::string_view user);

  CallerKind kind_;
  Outcome outcome_ = Outcome::kGoingOn;
  std::string name_;
  std::string failure_;
  net::ByteRing output_;
  net::ByteRing keys_;
  net::CallerStream stream_;
  NamePrompt prompt_;
  bool handshakeAnswered_ = false;
  std::uint64_t keysTyped_ = 0;
};

}  // namespace server
