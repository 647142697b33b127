// The SSH user name as the caller's name: the rules of a telnet name (1 to
// 25 printable characters of the code page, spaces around it dropped), with
// the "[TAG]" a linking board puts in front taken off, as for RLogin.  An
// SSH user name is UTF-8 whatever the caller's terminal speaks (RFC 4252).
// A caller whose name cannot be used reads why on the channel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

// The name (CP437), or nothing and why in `why`.
std::optional<std::string> SshCallerName(std::string_view user, std::string& why);

// What a caller whose user name was refused reads (CP437), before the call ends.
std::string SshNameRefusal(const std::string& why);

}  // namespace server
