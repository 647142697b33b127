// What an SSH caller's terminal speaks, when --ssh-charset=auto leaves it to
// the client.  A client that sends its locale (ssh's SendEnv LANG LC_*)
// says it: the first of LC_ALL, LC_CTYPE and LANG that it sends is UTF-8
// when it names UTF-8, and CP437 when it names anything else ("C",
// "en_US.ISO-8859-1").  Without a locale the terminal type decides: the
// terminals of BBS callers (ansi, ansi-bbs, pcansi, syncterm ...) speak
// CP437, every other (xterm, screen, vt100, linux ...) is taken for a
// Unix, macOS or Windows terminal of today, which speaks UTF-8.
#pragma once

#include "apps/orvandiq-server/server_options.h"
#include "net/charset/charset.h"
#include "platform/ssh/ssh_session.h"

namespace server {

net::Charset SshCallerCharset(SshCharsetChoice choice, const platform::SshTerminal& terminal);

}  // namespace server
