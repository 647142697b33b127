/*
 * Turns the arguments into finished options and writes the usage text, both from the option table.
 * The table's setters fill a ServerCommandLine one argument at a time; what depends on several
 * options is settled after the last one.
 */
#include "apps/orvandiq-server/server_options.h"

#include <algorithm>
#include <string_view>

#include "apps/orvandiq-server/counted.h"

namespace server {

const char* KindName(CallerKind kind) {
  switch (kind) {
    case CallerKind::kTelnet:
      return "telnet";
    case CallerKind::kRlogin:
      return "rlogin";
    case CallerKind::kWeb:
      return "web";
    case CallerKind::kSsh:
      return "ssh";
  }
  return "?";
}

bool ParseServerOptions(const std::vector<std::string>& arguments, ServerOptions& options, std::string& error) {
  ServerCommandLine line;
  // Work goes on in a copy, so the caller's options stay as they were on every error.
  line.options = options;
  if (!apps::ParseCommandLine(kServerOptions, arguments, line, error)) return false;
  ServerOptions& o = line.options;
  if (o.command == ServerOptions::Command::kSpy && o.spyNode == 0) {
    error = kSpyWantsANode;
    return false;
  }
  o.doorArguments = std::move(line.doorArguments);
  if (o.telnet) o.telnet->charset = line.telnetCharset;
  if (o.rlogin) o.rlogin->charset = line.rloginCharset;
  for (std::optional<ListenerChoice>* choice : {&o.telnet, &o.rlogin, &o.web, &o.ssh}) {
    // Listeners without a limit of their own take the general one.
    if (*choice) (*choice)->perAddress = line.perAddress[static_cast<int>((*choice)->kind)].value_or(o.perAddress);
  }
  // Without --logins, 100 nodes give 100 logins and 10 nodes leave the starting 64.
  o.logins = line.logins.value_or(std::max(o.logins, o.nodes));
  // A short --login-timeout shortens the idle time with it.
  if (!line.idleGiven) o.loginIdleSeconds = std::min(o.loginIdleSeconds, o.loginSeconds);
  if (o.loginIdleSeconds > o.loginSeconds) {
    error = "--login-idle is at most --login-timeout (" + Counted(o.loginSeconds, "second", "seconds") + ")";
    return false;
  }
  if (o.command == ServerOptions::Command::kServe && !o.telnet && !o.rlogin && !o.web && !o.ssh) {
    error = "with --telnet=off and no --rlogin, --web or --ssh there is nothing to listen on";
    return false;
  }
  options = std::move(o);
  return true;
}

std::string ServerUsage(const std::string& program) {
  return "Usage: " + program +
         " [OPTION]... [-- DOOR ARGUMENT...]\n"
         "       " +
         program +
         " status [--folder=DIR]\n"
         "       " +
         program +
         " spy NODE [--folder=DIR]\n"
         "\n"
         "Serves the door to callers who come by telnet, RLogin, SSH or a web browser,\n"
         "each on a node of their own, from a folder that holds the question file\n"
         "BWORVAND.DAT.\n"
         "\n" +
         apps::OptionList(kServerOptions) +
         "\n"
         "status and spy talk to the server through orvandiq-server.sock in the folder.\n";
}

}  // namespace server
