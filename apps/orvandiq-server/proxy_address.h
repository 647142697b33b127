// The caller's address when a reverse proxy (a TLS front such as nginx or
// Caddy) stands before the web listener.  The proxy connects for every
// player, so the peer is the proxy, and the player is named in the header
// the proxy adds: X-Forwarded-For, or Forwarded (RFC 7239) where a request
// has no X-Forwarded-For.  Those headers are believed only from the proxies
// the sysop names, and only as far as those proxies reach: reading the hops
// from the nearest back, the first address that is no trusted proxy is the
// caller.  What a client writes into the header itself stands further left
// and is never taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/web/http_request.h"

namespace server {

// An IP address in its one written form ("192.0.2.7", "2001:db8::1"; an IPv4
// address written in IPv6 as IPv4), its port taken off where it has one
// ("192.0.2.7:4711", "[2001:db8::1]:4711"); empty when `text` is no address.
std::string NormalisedAddress(std::string_view text);

// "ADDR[,ADDR...]" as normalised addresses, added to `proxies`; false and a
// message when one is no address.
bool ParseTrustedProxies(std::string_view list, std::vector<std::string>& proxies, std::string& error);

bool IsTrustedProxy(const std::string& peer, const std::vector<std::string>& proxies);

// The caller's address for a request that came from `peer`: the peer itself
// unless it is a trusted proxy that named the caller.  A hop that names
// nobody usable ("unknown", an obfuscated name, garbage) ends the search at
// the trusted proxy that passed it on.
std::string CallerAddress(const std::string& peer, const net::HttpRequest& request,
                          const std::vector<std::string>& proxies);

}  // namespace server
