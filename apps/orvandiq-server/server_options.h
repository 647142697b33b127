// The door server's command line: what it listens on, how many callers it
// takes, what each caller's drop file says, and the door's own arguments
// after "--".  Also the sysop's two commands, "status" and "spy N".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/common/option_table.h"
#include "apps/orvandiq-server/admission.h"
#include "net/charset/charset.h"

namespace server {

enum class CallerKind { kTelnet, kRlogin, kWeb, kSsh };

const char* KindName(CallerKind kind);

// One listening socket: the kind of caller it takes and the charset it
// speaks to them.
struct ListenerChoice {
  CallerKind kind = CallerKind::kTelnet;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;
  net::Charset charset = net::Charset::kCp437;
  int perAddress = 4;  // connections at once from one address; 0: no limit
  // The socket systemd hands over under the kind's name (socket
  // activation), instead of one the server binds.
  bool fromSystemd = false;
};

enum class AnsiChoice { kAuto, kYes, kNo };
// What an SSH caller's terminal is taken to speak: kAuto decides by the
// client's locale and terminal type (ssh_charset.h).
enum class SshCharsetChoice { kAuto, kUtf8, kCp437 };

struct ServerOptions {
  enum class Command { kServe, kStatus, kSpy, kHelp, kVersion };
  Command command = Command::kServe;
  int spyNode = 0;

  std::optional<ListenerChoice> telnet = ListenerChoice{CallerKind::kTelnet, "127.0.0.1", 2323, net::Charset::kCp437};
  std::optional<ListenerChoice> rlogin;
  // The web page and its WebSocket; a browser's callers always speak UTF-8.
  std::optional<ListenerChoice> web;
  // The pages allowed to open the WebSocket, normalised (web_origin.h);
  // empty: the server's own page only, at the address the browser asked for.
  std::vector<std::string> webOrigins;
  // Reverse proxies whose X-Forwarded-For or Forwarded names the web caller
  // (proxy_address.h), normalised.
  std::vector<std::string> trustedProxies;
  // SSH: the node does the hand-shake and the encryption with this host key.
  std::optional<ListenerChoice> ssh;
  std::string sshHostKey;   // empty: ssh_host_ed25519_key in the folder, made on the first start
  bool sshAskName = false;  // ask the name at a prompt instead of taking the SSH user name
  SshCharsetChoice sshCharset = SshCharsetChoice::kAuto;
  int nodes = 32;
  int logins = 64;                    // callers at the name prompt at once: at least 64, and --nodes when that is more
  int perAddress = 4;                 // every listener's, unless it has its own; 0: no limit
  std::vector<AddressBlock> trusted;  // exempt from the per-address limits
  int loginSeconds = 30;              // the whole login, from the connect
  int loginIdleSeconds = 15;          // from the connect and from each key
  int drainSeconds = 60;
  std::string logFile;  // empty: standard error
  std::string folder = ".";
  std::string bulletins;  // empty: BWORVAND in the folder
  std::string user;       // the user to run as once the listeners are open; empty: stay who we are
  // What every caller's drop file says besides the name.
  int security = 10;
  int minutes = 60;
  long rate = 38400;
  AnsiChoice ansi = AnsiChoice::kAuto;
  std::vector<std::string> doorArguments;
};

// The command line as it is read: the options, and what is settled only
// once all of it has been (each listener's charset and limit, the login
// pool's size, the idle time a short login time shortens).
struct ServerCommandLine {
  ServerOptions options;
  net::Charset telnetCharset = net::Charset::kCp437;
  net::Charset rloginCharset = net::Charset::kCp437;
  std::optional<int> perAddress[4];  // by CallerKind
  std::optional<int> logins;
  bool idleGiven = false;
  std::vector<std::string> doorArguments;  // after "--"
};

// The server's options and commands, for the parser, --help and the man page
// (server_option_table.cpp).
extern const apps::OptionTable<ServerCommandLine> kServerOptions;

// What the command line is told when "spy" has no node number after it.
inline constexpr const char* kSpyWantsANode = "spy wants a node number, as: spy 3";

// Fills `options` from the arguments (without the program name); false and
// a message in `error` on a mistake.
bool ParseServerOptions(const std::vector<std::string>& arguments, ServerOptions& options, std::string& error);
std::string ServerUsage(const std::string& program);

}  // namespace server
