/*
 * Reduces an origin to one canonical string, so that two of them can be compared with plain string
 * equality. NormalisedOrigin cuts the text into scheme, host and port, and a step that fails makes
 * the result empty. OriginIsHost puts both the Origin and a URL built from the Host header through
 * it; OriginAllowed picks between that comparison and a search of the list.
 */
#include "net/web/web_origin.h"

#include <algorithm>

namespace net {

namespace {

// Works on ASCII alone, whatever the locale, so bytes above 0x7F pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string_view DefaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "host", "host:port", "[v6]" or "[v6]:port" split; false when malformed.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port) {
  port = {};
  if (!text.empty() && text.front() == '[') {
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) return false;
  }
  // Nothing is cut off at a path: "a.org/x" fails here, and "a.org:80/x" fails as a port.
  if (host.empty() || host.find_first_of("/?#@ \t") != std::string_view::npos) return false;
  return port.empty() || AllDigits(port);
}

// The port as written without leading zeros ("08080" is 8080).
std::string_view Canonical(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

}  // namespace

std::string NormalisedOrigin(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return {};
  const std::string scheme = Lowered(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return {};
  std::string_view host;
  std::string_view port;
  if (!SplitHostPort(text.substr(separator + 3), host, port)) return {};
  std::string origin = scheme + "://" + Lowered(host);
  port = Canonical(port);
  if (!port.empty() && port != DefaultPort(scheme)) {
    origin.push_back(':');
    origin.append(port);
  }
  return origin;
}

bool OriginIsHost(std::string_view origin, std::string_view host) {
  const std::string normalised = NormalisedOrigin(origin);
  // Without this a malformed Origin would match whatever Host came, both sides being empty.
  if (normalised.empty()) return false;
  // The page the browser asked for, under the scheme the origin names.
  const std::string scheme = normalised.substr(0, normalised.find(':'));
  return NormalisedOrigin(scheme + "://" + std::string(host)) == normalised;
}

bool OriginAllowed(const std::string* origin, const std::string* host, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return !origin || (host && OriginIsHost(*origin, *host));
  // Entries are compared as they stand, so one with capitals or a trailing slash never matches.
  return origin && std::find(allowed.begin(), allowed.end(), NormalisedOrigin(*origin)) != allowed.end();
}

}  // namespace net
