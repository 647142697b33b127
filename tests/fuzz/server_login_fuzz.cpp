// The server's login on any bytes a client may send -- the telnet name
// prompt with its negotiation and terminal reports, the RLogin hand-shake,
// on CP437 and UTF-8 listeners, and the web name prompt inside WebSocket
// frames: no crash, the output never past
// its buffer, and a name only ever one that passes the check.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/orvandiq-server/login.h"
#include "bridge/caller_name.h"
#include "net/telnet/telnet_codec.h"

namespace {

void Check(const server::Login& login) {
  if (login.outcome() == server::Login::Outcome::kNamed) {
    const auto checked = bridge::CheckedCallerName(login.name());
    if (!checked || *checked != login.name()) std::abort();
  }
  const std::string type = login.TerminalType();
  if (login.kind() == server::CallerKind::kTelnet) {
    if (type.size() > net::TelnetCodec::kMaxType) std::abort();
    for (char c : type) {
      if (c <= 0x20 || c >= 0x7F) std::abort();
    }
  }
}

void Run(server::CallerKind kind, net::Charset charset, const std::uint8_t* data, std::size_t size) {
  server::Login login(kind, charset);
  login.Start();
  std::size_t at = 0;
  // The first byte sets how much the client reads between sends: a slow
  // reader fills the output, and the login must stop reading, not grow.
  const std::size_t reads = size > 0 ? data[0] % 4 : 1;
  while (at < size) {
    const std::size_t room = login.ReadRoom();
    if (login.Output().Size() > server::Login::kOutputBytes) std::abort();
    if (room == 0) {
      if (reads == 0 || login.outcome() != server::Login::Outcome::kGoingOn) break;
      for (std::size_t i = 0; i < 256 * reads && !login.Output().Empty(); ++i) login.Output().Take();
      if (login.ReadRoom() == 0) break;
      continue;
    }
    const std::size_t n = std::min(room, size - at);
    login.Receive(data + at, n);
    at += n;
    Check(login);
  }
  Check(login);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (server::CallerKind kind : {server::CallerKind::kTelnet, server::CallerKind::kRlogin}) {
    for (net::Charset charset : {net::Charset::kCp437, net::Charset::kUtf8}) Run(kind, charset, data, size);
  }
  Run(server::CallerKind::kWeb, net::Charset::kCp437, data, size);
  return 0;
}
