/*
 * Turns the listeners asked for in the options into open sockets, each bound here or taken from
 * what systemd handed over. The kinds are worked through in a fixed order and appended to one
 * list, which the web step then goes over, so it must run after the opening. The address and port
 * are kept in each listener's own copy of its choice, and the journal line is built from that
 * copy.
 */
#include "apps/orvandiq-server/listeners.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/systemd_sockets.h"
#include "web/web_page.h"

namespace server {

bool OpenListeners(const ServerOptions& options, std::vector<Listener>& listeners, std::string& error) {
  const std::optional<ListenerChoice> choices[] = {options.telnet, options.rlogin, options.web, options.ssh};
  std::vector<HandedSocket> handed;
  // One request fetches all of systemd's sockets before the loop, since each kind then takes its
  // share out of the same list.
  const bool fromSystemd = std::any_of(std::begin(choices), std::end(choices),
                                       [](const auto& choice) { return choice && choice->fromSystemd; });
  if (fromSystemd && !TakeSystemdSockets(handed, error)) return false;
  for (const std::optional<ListenerChoice>& choice : choices) {
    if (!choice) continue;
    if (!choice->fromSystemd) {
      Listener listener{platform::UniqueFd(), *choice, {}};
      // The port is written into the listener's copy: asked for port 0, the journal line names the
      // port the system picked.
      listener.fd.Reset(ListenTcp(choice->address, choice->port, listener.choice.port, error));
      if (!listener.fd) return false;
      listeners.push_back(std::move(listener));
      continue;
    }
    // Every socket of the kind's name: a unit may listen on several
    // addresses, IPv4 and IPv6 apart.
    const std::string kind = KindName(choice->kind);
    // Sockets of other kinds move to the front and those of this kind to the back: names a, b, a
    // with kind a become b, a, a, and `ofKind` points at the second.
    const auto ofKind =
        std::stable_partition(handed.begin(), handed.end(), [&](const auto& h) { return h.name != kind; });
    if (ofKind == handed.end()) {
      error = "--" + kind + "=systemd, but systemd passes no socket named " + kind +
              " (start the server through a .socket unit with FileDescriptorName=" + kind + ")";
      return false;
    }
    for (auto socket = ofKind; socket != handed.end(); ++socket) {
      Listener listener{platform::UniqueFd(socket->fd), *choice, {}};
      BoundAddress(listener.fd.Get(), listener.choice.address, listener.choice.port);
      listeners.push_back(std::move(listener));
    }
    handed.erase(ofKind, handed.end());
  }
  // Each kind has removed its own sockets by now, so what remains belongs to a kind not asked for
  // from systemd, and the start is refused.
  if (!handed.empty()) {
    error = "systemd passes a socket named '" + handed.front().name +
            "', which no --telnet=systemd, --rlogin=systemd, --ssh=systemd or --web=systemd takes";
    return false;
  }
  return true;
}

bool PrepareWebSites(const ServerOptions& options, std::vector<Listener>& listeners, std::string& error) {
  for (Listener& listener : listeners) {
    if (listener.choice.kind != CallerKind::kWeb) continue;
    listener.site.assets = web::WebPageAssets();
    listener.site.origins = options.webOrigins;
    if (listener.site.assets.empty()) {
      error =
          "--web: this server was built without the web page (it needs npm, fonts-dejavu-core and fonttools "
          "to build)";
      return false;
    }
  }
  return true;
}

std::string ListeningLine(const Listener& listener) {
  return std::string("listening for ") + KindName(listener.choice.kind) + " callers on " + listener.choice.address +
         " port " + std::to_string(listener.choice.port) +
         (listener.choice.charset == net::Charset::kUtf8 ? " (UTF-8)" : "") +
         (listener.choice.fromSystemd ? " (from systemd)" : "");
}

}  // namespace server
