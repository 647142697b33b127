/*
 * Finds which address a web request really came from when trusted proxies stand in between.
 * CallerAddress takes the hops that Hops collects and walks them from the last to the first,
 * testing each with IsTrustedProxy. Addresses are compared as plain strings, so both the proxy
 * list and the address tested go through NormalisedAddress first. An empty string stands for a
 * text that is no address.
 */
#include "apps/orvandiq-server/proxy_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace server {

namespace {

std::string_view Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// The for= parameter of one Forwarded element ("for=192.0.2.7;proto=https").
std::string_view ForwardedFor(std::string_view element) {
  while (!element.empty()) {
    const std::size_t semicolon = element.find(';');
    std::string_view pair = element.substr(0, semicolon);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The parameter's name counts in either letter case, and at least one character must follow
    // the equals sign.
    if (pair.size() > 4 && (pair[0] == 'f' || pair[0] == 'F') && (pair[1] == 'o' || pair[1] == 'O') &&
        (pair[2] == 'r' || pair[2] == 'R') && pair[3] == '=') {
      return Unquoted(pair.substr(4));
    }
    if (semicolon == std::string_view::npos) break;
    element.remove_prefix(semicolon + 1);
  }
  return {};
}

// The hops the request passed, the client's first, as the header writes them.
std::vector<std::string_view> Hops(const net::HttpRequest& request) {
  std::vector<std::string_view> hops = request.HeaderList("x-forwarded-for");
  if (!hops.empty() || !request.Header("forwarded")) return hops;
  // An element without a for= parameter still adds an empty hop, so the walk in CallerAddress
  // stops there instead of stepping over it to a less reliable one.
  for (const std::string_view element : request.HeaderList("forwarded")) hops.push_back(ForwardedFor(element));
  return hops;
}

}  // namespace

std::string NormalisedAddress(std::string_view text) {
  text = Unquoted(text);
  std::string host(text);
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view after = text.substr(close + 1);
    if (!after.empty() && after.front() != ':') return {};
    // For "[2001:db8::1]:4711" the bracket closes at index 12, and the 11 characters from index 1
    // are the address.
    host = std::string(text.substr(1, close - 1));
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    host = std::string(text.substr(0, text.find(':')));  // IPv4 with its port
  }
  char written[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, written, sizeof written);
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4));
    return inet_ntop(AF_INET, &v4, written, sizeof written);
  }
  return inet_ntop(AF_INET6, &v6, written, sizeof written);
}

bool ParseTrustedProxies(std::string_view list, std::vector<std::string>& proxies, std::string& error) {
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::string address = NormalisedAddress(item);
    if (address.empty()) {
      error =
          "--trusted-proxy wants IP addresses parted by commas, as 127.0.0.1,::1; '" + std::string(item) + "' is none";
      return false;
    }
    proxies.push_back(address);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

bool IsTrustedProxy(const std::string& peer, const std::vector<std::string>& proxies) {
  return !proxies.empty() && std::find(proxies.begin(), proxies.end(), NormalisedAddress(peer)) != proxies.end();
}

std::string CallerAddress(const std::string& peer, const net::HttpRequest& request,
                          const std::vector<std::string>& proxies) {
  if (!IsTrustedProxy(peer, proxies)) return peer;
  std::string caller = NormalisedAddress(peer);
  const std::vector<std::string_view> hops = Hops(request);
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const std::string address = NormalisedAddress(*hop);
    if (address.empty()) break;  // nobody usable: the proxy that passed it on is all that is known
    caller = address;
    if (!IsTrustedProxy(address, proxies)) break;
  }
  return caller;
}

}  // namespace server
