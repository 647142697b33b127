#include "apps/orvandiq-server/server_options.h"

#include <algorithm>
#include <string_view>

#include "apps/common/option_number.h"
#include "apps/orvandiq-server/proxy_address.h"
#include "net/web/web_origin.h"

namespace server {

namespace {

// "[ADDR:]PORT", "[V6ADDR]:PORT"; the address is the loopback one unless
// written out.  "systemd": the socket systemd hands over.
bool ParseListener(std::string_view name, std::string_view text, ListenerChoice& choice, std::string& error) {
  if (text == "systemd") {
    choice.fromSystemd = true;
    return true;
  }
  std::string_view address;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = std::string(name) + " wants [ADDRESS]:PORT, not '" + std::string(text) + "'";
      return false;
    }
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.find(':') != std::string_view::npos) {
      error = std::string(name) + ": an IPv6 address goes in brackets, as [::1]:2323";
      return false;
    }
    if (address.empty()) {
      error = std::string(name) + ": the address before the port is empty";
      return false;
    }
  }
  long number = 0;
  if (!apps::ParseOptionNumber(port, 0, 65535, number)) {
    error = std::string(name) + " wants a TCP port number from 0 to 65535, not '" + std::string(port) + "'";
    return false;
  }
  if (!address.empty()) choice.address = std::string(address);
  choice.port = static_cast<std::uint16_t>(number);
  return true;
}

bool ParseCharset(std::string_view name, std::string_view text, net::Charset& charset, std::string& error) {
  if (text == "cp437") {
    charset = net::Charset::kCp437;
  } else if (text == "utf8" || text == "utf-8") {
    charset = net::Charset::kUtf8;
  } else {
    error = std::string(name) + " is cp437 or utf8, not '" + std::string(text) + "'";
    return false;
  }
  return true;
}

}  // namespace

const char* KindName(CallerKind kind) {
  switch (kind) {
    case CallerKind::kTelnet: return "telnet";
    case CallerKind::kRlogin: return "rlogin";
    case CallerKind::kWeb: return "web";
    case CallerKind::kSsh: return "ssh";
  }
  return "?";
}

bool ParseServerOptions(const std::vector<std::string>& arguments, ServerOptions& options, std::string& error) {
  net::Charset telnetCharset = net::Charset::kCp437;
  net::Charset rloginCharset = net::Charset::kCp437;
  // Each listener's own limits, set once the listeners are known.
  std::optional<int> perAddress[4];
  std::optional<int> logins;
  bool idleGiven = false;
  std::size_t i = 0;
  if (!arguments.empty() && arguments[0] == "status") {
    options.command = ServerOptions::Command::kStatus;
    i = 1;
  } else if (!arguments.empty() && arguments[0] == "spy") {
    long node = 0;
    if (arguments.size() < 2 || !apps::ParseOptionNumber(arguments[1], 1, 1'000'000, node)) {
      error = "spy wants a node number, as: spy 3";
      return false;
    }
    options.command = ServerOptions::Command::kSpy;
    options.spyNode = static_cast<int>(node);
    i = 2;
  }
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      options.doorArguments.assign(arguments.begin() + static_cast<long>(i) + 1, arguments.end());
      break;
    }
    if (argument == "--help" || argument == "-h") {
      options.command = ServerOptions::Command::kHelp;
      return true;
    }
    if (argument == "--version") {
      options.command = ServerOptions::Command::kVersion;
      return true;
    }
    if (argument == "--ssh-ask-name") {
      options.sshAskName = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    if (argument.substr(0, 2) != "--" || equals == std::string_view::npos) {
      error = "unknown argument '" + std::string(argument) + "'";
      return false;
    }
    const std::string_view name = argument.substr(0, equals);
    const std::string_view value = argument.substr(equals + 1);
    long number = 0;
    const auto numberIn = [&](long low, long high, long& out) {
      if (apps::ParseOptionNumber(value, low, high, out)) return true;
      error = std::string(name) + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
              ", not '" + std::string(value) + "'";
      return false;
    };
    if (name == "--telnet" || name == "--rlogin") {
      const bool telnet = name == "--telnet";
      std::optional<ListenerChoice>& slot = telnet ? options.telnet : options.rlogin;
      if (value == "off") {
        slot.reset();
        continue;
      }
      ListenerChoice choice;
      choice.kind = telnet ? CallerKind::kTelnet : CallerKind::kRlogin;
      if (!ParseListener(name, value, choice, error)) return false;
      slot = choice;
    } else if (name == "--web") {
      if (value == "off") {
        options.web.reset();
        continue;
      }
      ListenerChoice choice;
      choice.kind = CallerKind::kWeb;
      if (!ParseListener(name, value, choice, error)) return false;
      options.web = choice;
    } else if (name == "--ssh") {
      if (value == "off") {
        options.ssh.reset();
        continue;
      }
      ListenerChoice choice;
      choice.kind = CallerKind::kSsh;
      if (!ParseListener(name, value, choice, error)) return false;
      options.ssh = choice;
    } else if (name == "--ssh-host-key") {
      if (value.empty()) {
        error = "--ssh-host-key wants a path";
        return false;
      }
      options.sshHostKey = value;
    } else if (name == "--ssh-ask-name") {
      if (value != "yes" && value != "no") {
        error = "--ssh-ask-name is yes or no, not '" + std::string(value) + "'";
        return false;
      }
      options.sshAskName = value == "yes";
    } else if (name == "--ssh-charset") {
      if (value == "auto") {
        options.sshCharset = SshCharsetChoice::kAuto;
      } else if (value == "utf8" || value == "utf-8") {
        options.sshCharset = SshCharsetChoice::kUtf8;
      } else if (value == "cp437") {
        options.sshCharset = SshCharsetChoice::kCp437;
      } else {
        error = "--ssh-charset is auto, utf8 or cp437, not '" + std::string(value) + "'";
        return false;
      }
    } else if (name == "--web-origin") {
      // What a browser sends as Origin: scheme, host and port, no path;
      // several parted by commas, or the option given again.
      for (std::string_view rest = value;;) {
        const std::size_t comma = rest.find(',');
        const std::string origin = net::NormalisedOrigin(rest.substr(0, comma));
        if (origin.empty()) {
          error = "--web-origin wants the page's origin as a browser names it, as https://bbs.example:8080, not '" +
                  std::string(rest.substr(0, comma)) + "'";
          return false;
        }
        options.webOrigins.push_back(origin);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (name == "--trusted-proxy") {
      if (!ParseTrustedProxies(value, options.trustedProxies, error)) return false;
    } else if (name == "--telnet-charset") {
      if (!ParseCharset(name, value, telnetCharset, error)) return false;
    } else if (name == "--rlogin-charset") {
      if (!ParseCharset(name, value, rloginCharset, error)) return false;
    } else if (name == "--nodes") {
      if (!numberIn(1, 100'000, number)) return false;
      options.nodes = static_cast<int>(number);
    } else if (name == "--logins") {
      if (!numberIn(1, 100'000, number)) return false;
      logins = static_cast<int>(number);
    } else if (name == "--per-address") {
      if (!numberIn(0, 100'000, number)) return false;
      options.perAddress = static_cast<int>(number);
    } else if (name == "--telnet-per-address" || name == "--rlogin-per-address" || name == "--web-per-address" ||
               name == "--ssh-per-address") {
      if (!numberIn(0, 100'000, number)) return false;
      const CallerKind kind = name == "--telnet-per-address"   ? CallerKind::kTelnet
                              : name == "--rlogin-per-address" ? CallerKind::kRlogin
                              : name == "--web-per-address"    ? CallerKind::kWeb
                                                               : CallerKind::kSsh;
      perAddress[static_cast<int>(kind)] = static_cast<int>(number);
    } else if (name == "--trusted") {
      std::optional<std::vector<AddressBlock>> blocks = ParseAddressBlocks(value);
      if (!blocks) {
        error = "--trusted wants addresses or blocks parted by commas, as 192.0.2.7,2001:db8::/48, not '" +
                std::string(value) + "'";
        return false;
      }
      options.trusted.insert(options.trusted.end(), blocks->begin(), blocks->end());
    } else if (name == "--login-timeout") {
      if (!numberIn(1, 3600, number)) return false;
      options.loginSeconds = static_cast<int>(number);
    } else if (name == "--login-idle") {
      if (!numberIn(1, 3600, number)) return false;
      options.loginIdleSeconds = static_cast<int>(number);
      idleGiven = true;
    } else if (name == "--drain") {
      if (!numberIn(0, 86'400, number)) return false;
      options.drainSeconds = static_cast<int>(number);
    } else if (name == "--security") {
      if (!numberIn(0, 32767, number)) return false;
      options.security = static_cast<int>(number);
    } else if (name == "--minutes") {
      if (!numberIn(1, 32767, number)) return false;
      options.minutes = static_cast<int>(number);
    } else if (name == "--rate") {
      if (!numberIn(300, 65535, number)) return false;
      options.rate = number;
    } else if (name == "--ansi") {
      if (value == "auto") {
        options.ansi = AnsiChoice::kAuto;
      } else if (value == "yes") {
        options.ansi = AnsiChoice::kYes;
      } else if (value == "no") {
        options.ansi = AnsiChoice::kNo;
      } else {
        error = "--ansi is auto, yes or no, not '" + std::string(value) + "'";
        return false;
      }
    } else if (name == "--log" || name == "--folder" || name == "--bulletins") {
      if (value.empty()) {
        error = std::string(name) + " wants a path";
        return false;
      }
      (name == "--log" ? options.logFile : name == "--folder" ? options.folder : options.bulletins) = value;
    } else if (name == "--user") {
      if (value.empty()) {
        error = "--user wants a user name";
        return false;
      }
      options.user = value;
    } else {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
  }
  if (options.telnet) options.telnet->charset = telnetCharset;
  if (options.rlogin) options.rlogin->charset = rloginCharset;
  for (std::optional<ListenerChoice>* choice : {&options.telnet, &options.rlogin, &options.web, &options.ssh}) {
    if (*choice) (*choice)->perAddress = perAddress[static_cast<int>((*choice)->kind)].value_or(options.perAddress);
  }
  options.logins = logins.value_or(std::max(options.logins, options.nodes));
  // A short --login-timeout shortens the idle time with it.
  if (!idleGiven) options.loginIdleSeconds = std::min(options.loginIdleSeconds, options.loginSeconds);
  if (options.loginIdleSeconds > options.loginSeconds) {
    error = "--login-idle is at most --login-timeout (" + std::to_string(options.loginSeconds) + " seconds)";
    return false;
  }
  if (options.command == ServerOptions::Command::kServe && !options.telnet && !options.rlogin && !options.web &&
      !options.ssh) {
    error = "with --telnet=off and no --rlogin, --web or --ssh there is nothing to listen on";
    return false;
  }
  return true;
}

std::string ServerUsage(const std::string& program) {
  return "Usage: " + program + " [OPTION]... [-- DOOR ARGUMENT...]\n"
         "       " + program + " status [--folder=DIR]\n"
         "       " + program + " spy NODE [--folder=DIR]\n"
         "\n"
         "Serves the door to callers who come by telnet, RLogin, SSH or a web browser, each\n"
         "on a node of their own, from a folder that holds the question file BWORVAND.DAT.\n"
         "\n"
         "  --telnet=[ADDR:]PORT   telnet listener (default 127.0.0.1:2323; off for none)\n"
         "  --rlogin=[ADDR:]PORT   RLogin listener (default off)\n"
         "  --web=[ADDR:]PORT      the web page and its WebSocket (/ws) on one port (default off)\n"
         "                         every interface only when written out: 0.0.0.0:2323;\n"
         "                         systemd for the socket systemd hands over by that name\n"
         "  --ssh=[ADDR:]PORT      SSH listener (default off); the caller's SSH user name is\n"
         "                         the name, and no password is asked\n"
         "  --ssh-host-key=FILE    the SSH host key (default ssh_host_ed25519_key in the\n"
         "                         folder, made on the first start)\n"
         "  --ssh-ask-name         ask SSH callers their name as telnet callers are asked\n"
         "                         (for clients that log in as a fixed user)\n"
         "  --ssh-charset=auto|utf8|cp437\n"
         "                         what SSH callers speak (default auto: by LANG or LC_*,\n"
         "                         else UTF-8 unless the terminal is an ANSI-BBS one)\n"
         "  --web-origin=ORIGIN[,ORIGIN]\n"
         "                         only the pages at these origins may open the WebSocket, as a\n"
         "                         browser names them: https://bbs.example (default: the page\n"
         "                         at the address the browser asked for)\n"
         "  --trusted-proxy=ADDR[,ADDR]\n"
         "                         reverse proxies whose X-Forwarded-For or Forwarded names the\n"
         "                         web caller's address (for the journal, status and --per-address)\n"
         "  --telnet-charset=cp437|utf8, --rlogin-charset=cp437|utf8\n"
         "                         what the listener's callers speak (default cp437)\n"
         "  --nodes=N              callers at once in games (default 32)\n"
         "  --logins=N             callers at once at the name prompt (default 64, or --nodes if more)\n"
         "  --per-address=N        connections at once from one address, each listener\n"
         "                         (default 4, 0 no limit); an IPv6 address counts by its /64\n"
         "  --telnet-per-address=N, --rlogin-per-address=N, --web-per-address=N,\n"
         "  --ssh-per-address=N\n"
         "                         that listener's own limit\n"
         "  --trusted=ADDR[/BITS][,...]\n"
         "                         addresses without a per-address limit (boards that link callers)\n"
         "  --login-timeout=S      seconds a caller has to give a name (default 30)\n"
         "  --login-idle=S         seconds without a key before the prompt gives up (default 15)\n"
         "  --drain=S              on SIGTERM, seconds running games may go on (default 60)\n"
         "  --user=NAME            run as NAME once the listeners are open (started as root)\n"
         "  --log=FILE             the journal (default standard error); SIGHUP opens it anew\n"
         "  --folder=DIR           the server's folder (default .): question file, nodes/, socket\n"
         "  --bulletins=PATH       base of the top-ten files every node shares\n"
         "                         (default BWORVAND in the folder: BWORVAND.BBS, .CLR, .LCK)\n"
         "  --security=N --minutes=N --rate=N --ansi=auto|yes|no\n"
         "                         what each caller's drop file says (defaults 10, 60, 38400, auto:\n"
         "                         ANSI when the client names a terminal type)\n"
         "\n"
         "  --help, --version\n"
         "\n"
         "status lists the nodes; spy NODE shows a node's screen and types on its keyboard\n"
         "(Ctrl-] leaves).  Both talk to the server through orvandiq-server.sock in the folder.\n";
}

}  // namespace server
