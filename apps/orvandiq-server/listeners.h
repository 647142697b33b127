// The sockets the server takes its callers on: bound by the server at its
// start -- as root, when it is started so, for ports below 1024 -- or taken
// from systemd, one or more for each kind of caller asked for.
#pragma once

#include <string>
#include <vector>

#include "apps/orvandiq-server/server_options.h"
#include "platform/lines/websocket_http.h"
#include "platform/posix/unique_fd.h"

namespace server {

struct Listener {
  platform::UniqueFd fd;
  ListenerChoice choice;
  platform::WebSite site;  // what a web listener serves
};

// Opens every listener `options` asks for; false and why when one cannot be.
bool OpenListeners(const ServerOptions& options, std::vector<Listener>& listeners, std::string& error);

// Gives each web listener its page and the origins that may open its
// WebSocket; false and why when the server was built without the page.
bool PrepareWebSites(const ServerOptions& options, std::vector<Listener>& listeners, std::string& error);

// "listening for telnet callers on 127.0.0.1 port 2323", as the journal says it.
std::string ListeningLine(const Listener& listener);

}  // namespace server
