// Which pages may open the door's WebSocket: a browser names the page that
// opens it in the Origin header (RFC 6454), so a page on another site cannot
// take nodes with its visitors' browsers.  By default only the door's own
// page may -- the Origin must name the host and port the browser asked for
// (the Host header) -- or else one of the origins the sysop lists.  Origins
// are compared as browsers mean them: scheme and host in any letter case, a
// scheme's default port written or not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

// `text` as an origin in the form two are compared in: "scheme://host" with
// scheme and host in lower case, ":port" only when it is not the scheme's
// default (http 80, https 443).  Empty when `text` is no http or https origin
// (a path, a user, no host, "null").
std::string NormalisedOrigin(std::string_view text);

// True when `origin` (as a browser sent it) is the page at `host` (the Host
// header): the same host, and the same port, a Host without one meaning the
// default port of the origin's scheme.
bool OriginIsHost(std::string_view origin, std::string_view host);

// The rule a listener keeps: `allowed` (normalised origins) empty means the
// page's own origin only, and then a request without Origin -- from no
// browser, so from no page -- is let through; a list the sysop gave wants
// one of its origins named.
bool OriginAllowed(const std::string* origin, const std::string* host, const std::vector<std::string>& allowed);

}  // namespace net
