// The server's option table: a row for each option and command, its
// setter, and the default it shows from the options as they start.
#include <algorithm>
#include <string_view>

#include "apps/common/address_and_port.h"
#include "apps/common/option_number.h"
#include "apps/orvandiq-server/proxy_address.h"
#include "apps/orvandiq-server/server_options.h"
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
  apps::AddressAndPort given;
  // The parser gets the option's name and `error`, so no message is added here. The choice is
  // written only after the text has parsed.
  if (!apps::ParseAddressAndPort(text, name, given, error)) return false;
  choice.address = given.address;
  choice.port = given.port;
  return true;
}

// Takes the exact lower-case spellings, with or without the hyphen in utf-8. On any other word
// `charset` keeps its value, and the message names the option through `name`, because two options
// share this function.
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

using Row = apps::OptionRow<ServerCommandLine>;
using Given = apps::GivenOption;

// --- the setters ---

bool NumberIn(const Given& given, long low, long high, int& out, std::string& error) {
  // The number is read into a local first, so that `out` keeps its earlier value when the text is
  // refused.
  long number = 0;
  if (!apps::ParseOptionNumber(given.value, low, high, number)) {
    error = given.name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
            std::string(given.value) + "'";
    return false;
  }
  // The cast loses nothing as long as `high` fits an int; the largest bound the setters below pass
  // is 100'000. Keep to that when adding a setter with a wider range.
  out = static_cast<int>(number);
  return true;
}

// For options whose value is free text but may not be empty. `what` ends the message: for --log
// with nothing after the equals sign it reads "--log wants a path". `out` is left alone on
// refusal.
bool NonEmpty(const Given& given, const char* what, std::string& out, std::string& error) {
  if (given.value.empty()) {
    error = given.name + " wants " + what;
    return false;
  }
  out = std::string(given.value);
  return true;
}

// A listener's option: "off" for none.
template <CallerKind Kind>
bool SetListener(ServerCommandLine& line, const Given& given, std::string& error) {
  // `slot` is a reference to the member for this Kind, so the reset and the assignment below
  // change the options themselves. SSH is the branch left over: a new CallerKind would land there
  // unless it gets a case of its own.
  ServerOptions& o = line.options;
  std::optional<ListenerChoice>& slot = Kind == CallerKind::kTelnet   ? o.telnet
                                        : Kind == CallerKind::kRlogin ? o.rlogin
                                        : Kind == CallerKind::kWeb    ? o.web
                                                                      : o.ssh;
  if (given.value == "off") {
    // An empty optional means no listener. For telnet this is what removes the one the options
    // start with; the others start empty.
    slot.reset();
    return true;
  }
  ListenerChoice choice;
  choice.kind = Kind;
  if (!ParseListener(given.name, given.value, choice, error)) return false;
  slot = choice;
  return true;
}

// An empty path is refused because an empty sshHostKey already has a meaning, the default key in
// the folder.
bool SetSshHostKey(ServerCommandLine& line, const Given& given, std::string& error) {
  return NonEmpty(given, "a path", line.options.sshHostKey, error);
}

bool SetSshAskName(ServerCommandLine& line, const Given& given, std::string& error) {
  // The value is optional here, so hasValue tells the bare option from one with an empty value.
  // The bare option passes this test; an empty value after the equals sign is neither yes nor no
  // and is refused.
  if (given.hasValue && given.value != "yes" && given.value != "no") {
    error = "--ssh-ask-name is yes or no, not '" + std::string(given.value) + "'";
    return false;
  }
  // Bare --ssh-ask-name and --ssh-ask-name=yes both give true, --ssh-ask-name=no gives false.
  line.options.sshAskName = !given.hasValue || given.value == "yes";
  return true;
}

bool SetSshCharset(ServerCommandLine& line, const Given& given, std::string& error) {
  // Written straight into the options, unlike the telnet and RLogin charsets: this choice is not
  // part of a ListenerChoice, so it need not wait until the listeners are known. It has an enum of
  // its own because of auto, which ParseCharset does not take.
  SshCharsetChoice& choice = line.options.sshCharset;
  if (given.value == "auto") {
    choice = SshCharsetChoice::kAuto;
  } else if (given.value == "utf8" || given.value == "utf-8") {
    choice = SshCharsetChoice::kUtf8;
  } else if (given.value == "cp437") {
    choice = SshCharsetChoice::kCp437;
  } else {
    error = "--ssh-charset is auto, utf8 or cp437, not '" + std::string(given.value) + "'";
    return false;
  }
  return true;
}

bool SetWebOrigins(ServerCommandLine& line, const Given& given, std::string& error) {
  // What a browser sends as Origin: scheme, host and port, no path; several
  // parted by commas, or the option given again.
  for (std::string_view rest = given.value;;) {
    const std::size_t comma = rest.find(',');
    const std::string origin = net::NormalisedOrigin(rest.substr(0, comma));
    if (origin.empty()) {
      error = "--web-origin wants the page's origin as a browser names it, as https://bbs.example:8080, not '" +
              std::string(rest.substr(0, comma)) + "'";
      return false;
    }
    // Origins are added to the list, never put in its place, which is what makes giving the option
    // again work. Those before a bad one stay in `line`, but ParseServerOptions drops the whole of
    // `line` on an error.
    line.options.webOrigins.push_back(origin);
    if (comma == std::string_view::npos) return true;
    // The comma goes with the piece before it. A trailing comma therefore leaves an empty last
    // piece, which goes through the same check as the others.
    rest.remove_prefix(comma + 1);
  }
}

bool SetTrustedProxies(ServerCommandLine& line, const Given& given, std::string& error) {
  // The message for a bad list comes from ParseTrustedProxies, as `error` is passed through
  // unchanged.
  return ParseTrustedProxies(given.value, line.options.trustedProxies, error);
}

bool SetListenerCharset(ServerCommandLine& line, const Given& given, std::string& error) {
  // One setter for two options, told apart by the name as given; whatever is not --telnet-charset
  // counts as RLogin's. The value waits in the command line rather than in the listener, because
  // the listener may not have been set yet.
  return ParseCharset(given.name, given.value,
                      given.name == "--telnet-charset" ? line.telnetCharset : line.rloginCharset, error);
}

bool SetNodes(ServerCommandLine& line, const Given& given, std::string& error) {
  // At least one node, unlike the per-address limits, where 0 is allowed and means no limit.
  return NumberIn(given, 1, 100'000, line.options.nodes, error);
}

bool SetLogins(ServerCommandLine& line, const Given& given, std::string& error) {
  // Read into a local int because line.logins is an optional. It stays empty when the option is
  // not given, and ParseServerOptions then works the size out from --nodes.
  int logins = 0;
  if (!NumberIn(given, 1, 100'000, logins, error)) return false;
  line.logins = logins;
  return true;
}

bool SetPerAddress(ServerCommandLine& line, const Given& given, std::string& error) {
  return NumberIn(given, 0, 100'000, line.options.perAddress, error);
}

bool SetListenerPerAddress(ServerCommandLine& line, const Given& given, std::string& error) {
  // The limit goes into an optional so that 0, which means no limit, differs from not given. With
  // --per-address=8 --web-per-address=0 the web listener has no limit and the others have 8.
  int limit = 0;
  if (!NumberIn(given, 0, 100'000, limit, error)) return false;
  const CallerKind kind = given.name == "--telnet-per-address"   ? CallerKind::kTelnet
                          : given.name == "--rlogin-per-address" ? CallerKind::kRlogin
                          : given.name == "--web-per-address"    ? CallerKind::kWeb
                                                                 : CallerKind::kSsh;
  // The index is the enum's value: telnet 0, rlogin 1, web 2, ssh 3. The array has four places, so
  // another CallerKind needs a longer array too.
  line.perAddress[static_cast<int>(kind)] = limit;
  return true;
}

bool SetTrusted(ServerCommandLine& line, const Given& given, std::string& error) {
  // The list is parsed as a whole before any of it is stored, so one bad block refuses them all
  // and the message quotes the entire value.
  std::optional<std::vector<AddressBlock>> blocks = ParseAddressBlocks(given.value);
  if (!blocks) {
    error = "--trusted wants addresses or blocks parted by commas, as 192.0.2.7,2001:db8::/48, not '" +
            std::string(given.value) + "'";
    return false;
  }
  // Appended, so that --trusted given twice exempts the addresses of both.
  line.options.trusted.insert(line.options.trusted.end(), blocks->begin(), blocks->end());
  return true;
}

bool SetLoginTimeout(ServerCommandLine& line, const Given& given, std::string& error) {
  return NumberIn(given, 1, 3600, line.options.loginSeconds, error);
}

bool SetLoginIdle(ServerCommandLine& line, const Given& given, std::string& error) {
  // Marks the idle time as the sysop's own choice. ParseServerOptions then no longer shortens it
  // to fit --login-timeout, but refuses it when it is the longer of the two.
  line.idleGiven = true;
  return NumberIn(given, 1, 3600, line.options.loginIdleSeconds, error);
}

bool SetDrain(ServerCommandLine& line, const Given& given, std::string& error) {
  // 0 is allowed and means no drain: ServerStop::StartDrain then goes straight to the first end
  // step.
  return NumberIn(given, 0, 86'400, line.options.drainSeconds, error);
}

bool SetUser(ServerCommandLine& line, const Given& given, std::string& error) {
  return NonEmpty(given, "a user name", line.options.user, error);
}

bool SetLog(ServerCommandLine& line, const Given& given, std::string& error) {
  // An empty logFile stands for standard error, so an empty value is refused here instead of
  // quietly meaning that.
  return NonEmpty(given, "a path", line.options.logFile, error);
}

bool SetFolder(ServerCommandLine& line, const Given& given, std::string& error) {
  return NonEmpty(given, "a path", line.options.folder, error);
}

bool SetBulletins(ServerCommandLine& line, const Given& given, std::string& error) {
  return NonEmpty(given, "a path", line.options.bulletins, error);
}

bool SetDropFile(ServerCommandLine& line, const Given& given, std::string& error) {
  ServerOptions& o = line.options;
  // The row lists three options for this setter. The first two are picked by name and what is left
  // is --rate, so a fourth name in the row needs a test of its own here.
  if (given.name == "--security") return NumberIn(given, 0, 32767, o.security, error);
  if (given.name == "--minutes") return NumberIn(given, 1, 32767, o.minutes, error);
  // The rate is a long in the options while NumberIn writes an int, hence the local.
  int rate = 0;
  if (!NumberIn(given, 300, 65535, rate, error)) return false;
  o.rate = rate;
  return true;
}

bool SetAnsi(ServerCommandLine& line, const Given& given, std::string& error) {
  if (given.value == "auto") {
    line.options.ansi = AnsiChoice::kAuto;
  } else if (given.value == "yes") {
    line.options.ansi = AnsiChoice::kYes;
  } else if (given.value == "no") {
    line.options.ansi = AnsiChoice::kNo;
  } else {
    error = "--ansi is auto, yes or no, not '" + std::string(given.value) + "'";
    return false;
  }
  return true;
}

bool SetHelpOrVersion(ServerCommandLine& line, const Given& given, std::string&) {
  // -h and --help both end in kHelp. The command is a single field, so the command setters
  // overwrite one another and the one run last decides.
  line.options.command = given.name == "--version" ? ServerOptions::Command::kVersion : ServerOptions::Command::kHelp;
  return true;
}

bool SetStatus(ServerCommandLine& line, const Given&, std::string&) {
  line.options.command = ServerOptions::Command::kStatus;
  return true;
}

bool SetSpy(ServerCommandLine& line, const Given&, std::string&) {
  // Only the command is set; the node number is a word of its own, which TakeOperand reads. If
  // none follows, spyNode stays 0 and ParseServerOptions refuses the line.
  line.options.command = ServerOptions::Command::kSpy;
  return true;
}

// The node after "spy"; any other word is no argument of the server's.
bool TakeOperand(ServerCommandLine& line, std::string_view word, std::string& error) {
  long node = 0;
  // spyNode 0 means that no node was given yet, which works because the range below starts at 1.
  // In "spy 3 4" the 3 is taken here, and the 4 falls through to the unknown argument message.
  if (line.options.command == ServerOptions::Command::kSpy && line.options.spyNode == 0) {
    if (!apps::ParseOptionNumber(word, 1, 1'000'000, node)) {
      error = kSpyWantsANode;
      return false;
    }
    line.options.spyNode = static_cast<int>(node);
    return true;
  }
  error = "unknown argument '" + std::string(word) + "'";
  return false;
}

std::string Unknown(std::string_view name) { return "unknown option '" + std::string(name) + "'"; }

// --- the defaults, as the options start ---

std::string ListenerDefault(const std::optional<ListenerChoice>& choice) {
  return choice ? choice->address + ":" + std::to_string(choice->port) : "off";
}

// The names and values in the first string are what the sysop types and reads. SetListenerCharset,
// SetListenerPerAddress, SetDropFile and SetHelpOrVersion compare given.name with these spellings,
// so renaming an option here means changing its setter too; otherwise it falls into that setter's
// last branch without an error.
constexpr Row kRows[] = {
    Row::Option("--telnet=[ADDR:]PORT", "the telnet listener (default {}; off for none)",
                SetListener<CallerKind::kTelnet>,
                [](const ServerCommandLine& d) { return ListenerDefault(d.options.telnet); }),
    Row::Option("--rlogin=[ADDR:]PORT", "the RLogin listener (default {})", SetListener<CallerKind::kRlogin>,
                [](const ServerCommandLine& d) { return ListenerDefault(d.options.rlogin); }),
    Row::Option("--web=[ADDR:]PORT",
                "the web page and its WebSocket (/ws) on one port (default {}); every interface only when "
                "written out: 0.0.0.0:2323; systemd for the socket systemd hands over by that name",
                SetListener<CallerKind::kWeb>,
                [](const ServerCommandLine& d) { return ListenerDefault(d.options.web); }),
    Row::Option("--ssh=[ADDR:]PORT",
                "the SSH listener (default {}); the caller's SSH user name is the name, and no password is asked",
                SetListener<CallerKind::kSsh>,
                [](const ServerCommandLine& d) { return ListenerDefault(d.options.ssh); }),
    Row::Option("--ssh-host-key=FILE",
                "the SSH host key (default ssh_host_ed25519_key in the folder, made on the first start)",
                SetSshHostKey),
    Row::Option("--ssh-ask-name[=yes|no]",
                "ask SSH callers their name as telnet callers are asked (for clients that log in as a fixed user)",
                SetSshAskName),
    Row::Option("--ssh-charset=auto|utf8|cp437",
                "what SSH callers speak (default {}: by LANG or LC_*, else UTF-8 unless the terminal is an "
                "ANSI-BBS one)",
                SetSshCharset, [](const ServerCommandLine&) { return std::string("auto"); }),
    Row::Option("--web-origin=ORIGIN[,ORIGIN]...",
                "only the pages at these origins may open the WebSocket, as a browser names them: "
                "https://bbs.example (default: the page at the address the browser asked for)",
                SetWebOrigins),
    Row::Option("--trusted-proxy=ADDR[,ADDR]...",
                "reverse proxies whose X-Forwarded-For or Forwarded names the web caller's address (for the "
                "journal, status and --per-address)",
                SetTrustedProxies),
    Row::Option("--telnet-charset=cp437|utf8, --rlogin-charset=cp437|utf8",
                "what the listener's callers speak (default {})", SetListenerCharset,
                [](const ServerCommandLine& d) {
                  // One default is shown for both options. Reading telnet's alone is enough
                  // because both charsets start as kCp437; if they ever differ, each option needs
                  // a row of its own.
                  return std::string(d.telnetCharset == net::Charset::kUtf8 ? "utf8" : "cp437");
                }),
    Row::Option("--nodes=N", "callers at once in games (default {})", SetNodes,
                [](const ServerCommandLine& d) { return std::to_string(d.options.nodes); }),
    Row::Option("--logins=N", "callers at once at the name prompt (default {}, or --nodes if more)", SetLogins,
                [](const ServerCommandLine& d) { return std::to_string(d.options.logins); }),
    Row::Option("--per-address=N",
                "connections at once from one address, each listener (default {}, 0 no limit); an IPv6 "
                "address counts by its /64",
                SetPerAddress, [](const ServerCommandLine& d) { return std::to_string(d.options.perAddress); }),
    Row::Option("--telnet-per-address=N, --rlogin-per-address=N", "that listener's own limit instead",
                SetListenerPerAddress),
    Row::Option("--web-per-address=N, --ssh-per-address=N", "the same, for the web and the SSH listener",
                SetListenerPerAddress),
    Row::Option("--trusted=ADDR[/BITS][,...]", "addresses without a per-address limit (boards that link callers)",
                SetTrusted),
    Row::Option("--login-timeout=SECONDS", "seconds a caller has to give a name (default {})", SetLoginTimeout,
                [](const ServerCommandLine& d) { return std::to_string(d.options.loginSeconds); }),
    Row::Option("--login-idle=SECONDS", "seconds without a key before the prompt gives up (default {})", SetLoginIdle,
                [](const ServerCommandLine& d) { return std::to_string(d.options.loginIdleSeconds); }),
    Row::Option("--drain=SECONDS", "on SIGTERM or SIGINT, seconds running games may go on (default {})", SetDrain,
                [](const ServerCommandLine& d) { return std::to_string(d.options.drainSeconds); }),
    Row::Option("--user=NAME", "run as NAME once the listeners are open (started as root)", SetUser),
    Row::Option("--log=FILE", "the journal (default standard error); SIGHUP opens it anew", SetLog),
    Row::Option("--folder=DIR", "the server's folder (default {}): question file, nodes/, socket", SetFolder,
                [](const ServerCommandLine& d) { return d.options.folder; }),
    Row::Option("--bulletins=PATH",
                "base of the top-ten files every node shares (default BWORVAND in the folder: BWORVAND.BBS, "
                ".CLR, .LCK)",
                SetBulletins),
    Row::Option("--security=N, --minutes=N, --rate=N", "what each drop file says (defaults {})", SetDropFile,
                [](const ServerCommandLine& d) {
                  // Three values for the one pair of braces, in the order of the row's names: "10,
                  // 60, 38400".
                  return std::to_string(d.options.security) + ", " + std::to_string(d.options.minutes) + ", " +
                         std::to_string(d.options.rate);
                }),
    Row::Option("--ansi=auto|yes|no",
                "the drop file's ANSI flag (default {}: ANSI when the client names a terminal "
                "type)",
                SetAnsi,
                [](const ServerCommandLine& d) {
                  // Spelled in the words SetAnsi takes, so that the default shown can be typed
                  // back.
                  return std::string(d.options.ansi == AnsiChoice::kAuto  ? "auto"
                                     : d.options.ansi == AnsiChoice::kYes ? "yes"
                                                                          : "no");
                }),
    Row::Option("-h, --help, --version", "this text, or the version", SetHelpOrVersion),
    Row::Option("status", "lists the nodes: who plays, from where, since when, and the score", SetStatus),
    Row::Option("spy NODE", "shows a node's screen and types on its keyboard (Ctrl-] leaves)", SetSpy),
};

}  // namespace

// The header's extern declaration gives this const object external linkage; without it the name
// would be local to this file. Both ParseServerOptions and ServerUsage work from this table, so a
// new row reaches the parser and the help together. The member pointer names where the words after
// "--" are gathered, until ParseServerOptions moves them into the options.
const apps::OptionTable<ServerCommandLine> kServerOptions{kRows,       0,  false,  &ServerCommandLine::doorArguments,
                                                          TakeOperand, 25, Unknown};

}  // namespace server
