/*
 * Turns the command line into a FrontEndOptions and turns modem choices into full Hayes settings.
 * The rows in kRows tie option names to small setter functions, and the common option parser calls
 * these with a GivenOption. Each setter checks one value, stores it and returns true, or fills
 * `error` and returns false. ParseFrontEndOptions starts from defaults, runs the table, and only
 * then applies the rules that span several options, so those rules hold in whatever order the
 * options were typed. The same table feeds --help, with defaults computed from the code's own
 * values.
 */
#include "apps/orvandiq-pc/front_end_options.h"

#include <strings.h>

#include "apps/common/address_and_port.h"
#include "apps/common/option_number.h"

namespace front_end {

namespace {

using apps::GivenOption;
using Row = apps::OptionRow<FrontEndOptions>;

// Option numbers count from 1 and arrays from 0, so --com1 gives index 0. The number must not be
// 0: the subtraction would give -1, which becomes a huge index. SetUart therefore tests for 0
// before it calls this.
std::size_t Port(const GivenOption& given) { return static_cast<std::size_t>(given.number - 1); }

// Used only for error messages; a quote inside the value is kept as it is, not escaped.
std::string Quoted(std::string_view value) {
  std::string quoted(1, '\'');
  quoted += value;
  quoted += '\'';
  return quoted;
}

// --- what a port is plugged into ---

// "[ADDR:]PORT" of telnet:, connect: and web:.
bool PlugAddress(std::string_view wiring, std::string_view kind, PortPlug& plug, std::string& error) {
  // Parsing into a local leaves `plug` untouched when the address is bad. The kind is not set
  // here; ParsePlug does that once its own checks have passed.
  apps::AddressAndPort where;
  if (!apps::ParseAddressAndPort(wiring, kind, where, error)) return false;
  plug.address = std::move(where.address);
  plug.port = where.port;
  return true;
}

// Tries the whole words first, then the prefixes, each case-sensitive. The plug is reset at the
// start, so a second --com1 replaces the first entirely instead of mixing fields, and the kind is
// set only after the checks of its form, so a refused wiring leaves the port at kNone. For
// "telnet:2323", the prefix is cut off and "2323" goes to PlugAddress.
bool ParsePlug(std::string_view wiring, PortPlug& plug, std::string& error) {
  plug = PortPlug{};
  std::string_view kind;
  // Cuts the prefix off only when it matches; otherwise `wiring` stays whole for the next attempt.
  // substr clamps its length, so a wiring shorter than the prefix simply fails to compare equal.
  // `kind` may keep a view of the prefix because the callers pass string literals.
  const auto take = [&](std::string_view prefix) {
    if (wiring.substr(0, prefix.size()) != prefix) return false;
    wiring.remove_prefix(prefix.size());
    kind = prefix;
    return true;
  };
  // The reset above has already made the plug an empty one, so there is nothing to store.
  if (wiring == "none") return true;
  if (wiring == "stdio") {
    plug.kind = PortPlug::Kind::kStdio;
    return true;
  }
  if (take("socket:")) {
    long fd = 0;
    // The upper bound, 1048576, fits an int, so the cast below loses nothing. Whether the
    // descriptor is open is not tested here.
    if (!apps::ParseOptionNumber(wiring, 0, 1 << 20, fd)) {
      error = "socket: wants a descriptor number, not " + Quoted(wiring);
      return false;
    }
    plug.kind = PortPlug::Kind::kSocket;
    plug.socketFd = static_cast<int>(fd);
    return true;
  }
  // The second take runs only if the first did not match, so `kind` afterwards tells which of the
  // two it was.
  if (take("telnet:") || take("connect:")) {
    const bool telnet = kind == "telnet:";
    if (!PlugAddress(wiring, telnet ? "telnet" : "connect", plug, error)) return false;
    // Port 0 is good for listening, where the system picks a free one, but there is no such port
    // to connect to.
    if (!telnet && plug.port == 0) {
      error = "connect: wants the TCP port the host listens on, 1 to 65535";
      return false;
    }
    plug.kind = telnet ? PortPlug::Kind::kTelnet : PortPlug::Kind::kConnect;
    return true;
  }
  // A browser on the door's web page: the page is served on the port and the
  // first caller to open its WebSocket is on the line.
  if (take("web:")) {
    if (!PlugAddress(wiring, "web", plug, error)) return false;
    plug.kind = PortPlug::Kind::kWeb;
    return true;
  }
  if (take("serial:")) {
    // Only a missing name is caught here; the device itself is not touched while the options are
    // read.
    if (wiring.empty()) {
      error = "serial: wants a device, as serial:/dev/ttyS0";
      return false;
    }
    plug.kind = PortPlug::Kind::kSerial;
    plug.device = std::string(wiring);
    return true;
  }
  // Reached by unknown words and also by near misses such as "Telnet:23" or an empty value. A new
  // kind of wiring needs its name added to this list and a Form row in kRows as well.
  error = "cannot plug " + Quoted(wiring) +
          " into a port: use stdio, socket:FD, telnet:[ADDR:]PORT, "
          "connect:[HOST:]PORT, web:[ADDR:]PORT, serial:DEVICE or none";
  return false;
}

// Serves every --comN= form, since the Form rows in the table carry no setter of their own.
bool SetPlug(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  return ParsePlug(given.value, options.ports[Port(given)], error);
}

// --- the hardware and the modems ---

bool ParseUart(std::string_view name, platform::UartKind& model, std::string& error) {
  // The names come from UartKindName, so the comparison follows the spelling used elsewhere,
  // though the list of kinds here must be extended by hand.
  for (const platform::UartKind kind : {platform::UartKind::k8250, platform::UartKind::k16450,
                                        platform::UartKind::k16550, platform::UartKind::k16550A}) {
    const std::string_view known = platform::UartKindName(kind);
    // The lengths are compared first because strncasecmp looks at no more than the given count,
    // and string views need not end in a null. Without that test "16550A" would pass as "16550",
    // which stands earlier in the list. Case is ignored, so "16550a" is taken.
    if (name.size() == known.size() && strncasecmp(name.data(), known.data(), known.size()) == 0) {
      model = kind;
      return true;
    }
  }
  error = "unknown UART " + Quoted(name) + ": use 8250, 16450, 16550 or 16550A";
  return false;
}

// Serves both --uart and --uartN; number 0 means no port was named. The plain form fills all
// ports, so when it is handled after --uart2 it overwrites that port's choice too.
bool SetUart(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  if (given.number != 0) return ParseUart(given.value, options.uarts[Port(given)], error);
  // A local takes the result, so an unknown name leaves the ports as they were.
  platform::UartKind model{};
  if (!ParseUart(given.value, model, error)) return false;
  options.uarts.fill(model);
  return true;
}

// Shared by --escape and --guard, told apart by the option's name: anything other than "--escape"
// lands in the guard time, so another row must not reuse this setter unchanged. The 0 to 255 range
// makes the cast to a byte lossless. A given 0 is stored as a value, which differs from an option
// left out.
bool SetModemNumber(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  long number = 0;
  if (!apps::ParseOptionNumber(given.value, 0, 255, number)) {
    error = given.name + " wants a number from 0 to 255, not " + Quoted(given.value);
    return false;
  }
  (given.name == "--escape" ? options.modem.escapeCharacter : options.modem.guardTime) =
      static_cast<std::uint8_t>(number);
  return true;
}

// Only the two DTR behaviours that HayesSettings is given here are accepted, so "1" and "3" are
// refused, not rounded to a neighbour.
bool SetDtr(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  if (given.value == "0") {
    options.modem.dtrHandling = platform::HayesSettings::Dtr::kIgnore;
  } else if (given.value == "2") {
    options.modem.dtrHandling = platform::HayesSettings::Dtr::kHangUp;
  } else {
    error = "--dtr is 0 (as &D0, DTR ignored) or 2 (as &D2, a DTR drop hangs up), not " + Quoted(given.value);
    return false;
  }
  return true;
}

bool SetEcho(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  // Both words are checked before the assignment below, which would otherwise read every
  // misspelling as "off".
  if (given.value != "on" && given.value != "off") {
    error = "--echo is on or off, not " + Quoted(given.value);
    return false;
  }
  options.modem.echo = given.value == "on";
  return true;
}

// --- the host's hand-over ---

bool SetDropFile(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  // An empty dropFile already means "look in the door's folder", so an empty value cannot be
  // allowed to pass for a path.
  if (given.value.empty()) {
    error = "--dropfile wants the path of the host's drop file";
    return false;
  }
  options.dropFile = std::string(given.value);
  return true;
}

// Sets one port's charset without looking at its plug, which may not have been parsed yet;
// ParseFrontEndOptions checks the pair at the end.
bool SetCharset(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  net::Charset& charset = options.charsets[Port(given)];
  if (given.value == "utf8" || given.value == "utf-8") {
    charset = net::Charset::kUtf8;
  } else if (given.value == "cp437") {
    charset = net::Charset::kCp437;
  } else {
    error = given.name + " is utf8 or cp437, not " + Quoted(given.value);
    return false;
  }
  return true;
}

// --- the sysop's console and files ---

bool SetConsole(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  // Without this option the console stays kAuto, which lets ParseFrontEndOptions tell an explicit
  // request for the terminal from the default.
  if (given.value == "terminal") {
    options.console = FrontEndOptions::Console::kTerminal;
  } else if (given.value == "headless") {
    options.console = FrontEndOptions::Console::kHeadless;
  } else {
    error = "--console is terminal or headless, not " + Quoted(given.value);
    return false;
  }
  return true;
}

bool SetDrive(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  const std::string_view value = given.value;
  // The size is tested before value[0] and value[1] are read, so short and empty values are
  // refused without reading past the end.
  const bool letter = value.size() >= 2 && value[1] == ':' &&
                      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  // A bare "C:" is refused because an empty entry in `drives` stands for an unmapped drive.
  if (!letter || value.size() == 2) {
    error = "--drive wants a drive letter and a folder, as --drive=C:/srv/bbs, not " + Quoted(value);
    return false;
  }
  // Clearing bit 0x20 makes an ASCII letter upper case: 'c' is 0x63 and becomes 0x43, 'C', and
  // minus 'A' gives index 2. The letter test above keeps the index within 0 to 25. A drive given
  // twice keeps the later folder.
  options.drives[static_cast<std::size_t>((value[0] & ~0x20) - 'A')] = std::string(value.substr(2));
  return true;
}

bool SetLog(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  // An empty logFile means standard error, so it cannot also be accepted as a file name.
  if (given.value.empty()) {
    error = "--log wants a file, as --log=/var/log/orvandiq.log";
    return false;
  }
  options.logFile = std::string(given.value);
  return true;
}

bool SetJournal(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  if (given.value != "events" && given.value != "screens") {
    error = "--journal is events or screens, not " + Quoted(given.value);
    return false;
  }
  options.journalScreens = given.value == "screens";
  return true;
}

// Its folder is optional, so it is given only after "=".
bool SetNewSeason(FrontEndOptions& options, const GivenOption& given, std::string& error) {
  // hasValue separates "--new-season", which is fine without a folder, from "--new-season=", where
  // the folder was probably lost, as with an unset shell variable.
  if (given.hasValue && given.value.empty()) {
    error = "--new-season= wants the folder for the old lists, or no \"=\"";
    return false;
  }
  options.newSeason = true;
  options.seasonArchive = std::string(given.value);
  return true;
}

// The table calls for this when a plain word stands before "--". It refuses every one, so a
// forgotten "--" is reported instead of the door's arguments being lost.
bool RefuseDoorArgument(FrontEndOptions&, std::string_view word, std::string& error) {
  error = "unexpected argument " + Quoted(word) + ": the door's command line goes after --";
  return false;
}

// Gives the help rows the same constant the address default is named by, to stand where their text
// has {}.
std::string Loopback(const FrontEndOptions&) { return apps::kLoopbackAddress; }

// An Option row carries the setter; a Form row only documents a further spelling of the option
// above it, so --comN=socket:FD still goes through SetPlug. The functions at the end of some rows
// supply the text for {}, read from default objects or constants so that the help follows when a
// default changes.
constexpr Row kRows[] = {
    Row::Heading("What a COM port is plugged into", "N is 1 to 4; a port not named is empty"),
    Row::Option("--comN=stdio",
                "the caller on this program's standard input/output: pipes, a socket or a terminal (a pty, set raw "
                "while the door has it)",
                SetPlug),
    Row::Form("--comN=socket:FD",
              "the caller on a connected socket inherited as descriptor FD (as DOOR32-style hosts pass it)"),
    Row::Form("--comN=telnet:[ADDR:]PORT",
              "listen for one telnet caller on TCP port PORT; the door starts once the caller has connected.  ADDR "
              "is {} unless given; 0.0.0.0 (or [::]) accepts callers from every network: choose it only when you "
              "mean it.  PORT 0 picks a free port.",
              Loopback),
    Row::Form("--comN=connect:[HOST:]PORT",
              "connect to a host that listens for this node on TCP port PORT (HOST is {} unless given); no carrier "
              "until connected, nor when refused",
              Loopback),
    Row::Form("--comN=web:[ADDR:]PORT",
              "serve the door's web page on TCP port PORT (the page and its WebSocket, /ws, on the one port); the "
              "first browser to open the WebSocket is the caller and the door starts.  ADDR as for telnet."),
    Row::Form("--comN=serial:DEVICE",
              "a real serial port, e.g. serial:/dev/ttyS0, with a real modem on it (no modem is emulated)"),
    // What an empty PortPlug is; the tests hold the one to the other.
    Row::Form("--comN=none", "nothing plugged in: no carrier (the default)",
              [](const FrontEndOptions&) { return std::string("none"); }),

    Row::Heading("The hardware"),
    Row::Option("--uart=KIND", "the UART on every port: 8250, 16450, 16550 or {} (the default)", SetUart,
                [](const FrontEndOptions& o) { return std::string(platform::UartKindName(o.uarts[0])); }),
    Row::Option("--uartN=KIND", "the UART on port N only", SetUart),

    // The modems' own defaults stand for what is not given.
    Row::Heading("The modems emulated in front of stdio, socket, telnet, connect and web lines"),
    Row::Option("--escape=N", "S2, the escape character code ({}, '+', by default; above 127 turns the escape off)",
                SetModemNumber,
                [](const FrontEndOptions&) { return std::to_string(platform::HayesSettings{}.escapeCharacter); }),
    Row::Option(
        "--guard=N", "S12, the escape guard time in fiftieths of a second ({} by default; 0 takes the escape at once)",
        SetModemNumber, [](const FrontEndOptions&) { return std::to_string(platform::HayesSettings{}.guardTime); }),
    Row::Option("--dtr=0|2", "&D0: DTR is ignored; &D{} (the default): the modem hangs up when DTR drops", SetDtr,
                [](const FrontEndOptions&) {
                  // Maps the enumerator back to the digit that SetDtr accepts for it.
                  return std::string(platform::HayesSettings{}.dtr == platform::HayesSettings::Dtr::kHangUp ? "2"
                                                                                                            : "0");
                }),
    Row::Option("--echo=on|off", "echo of commands in command mode (E1/E0; {} by default)", SetEcho,
                [](const FrontEndOptions&) { return std::string(platform::HayesSettings{}.echo ? "on" : "off"); }),

    Row::Heading("The host's hand-over"),
    Row::Option("--dropfile=PATH",
                "read the caller from the host's drop file PATH (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, DORINFOn.DEF) "
                "and write the BWDOORS.DAT the door reads in this folder.  Without it, such a file in this folder "
                "is read unless a BWDOORS.DAT is as new.  DOOR32.SYS of comm type 2 plugs COM1 into its socket.",
                SetDropFile),
    Row::Option(
        "--comN-charset=utf8|cp437",
        "the characters of the caller's terminal: {} (the default, as BBS terminal programs) or utf8 (the "
        "door's CP437 sent as UTF-8, the caller's UTF-8 read as CP437, \"?\" where CP437 has no letter)",
        SetCharset,
        [](const FrontEndOptions& o) { return std::string(o.charsets[0] == net::Charset::kCp437 ? "cp437" : "utf8"); }),

    Row::Heading("The sysop's console"),
    Row::Option("--console=terminal",
                "the PC screen and keyboard on this terminal; the default when standard input and output are one",
                SetConsole),
    Row::Form("--console=headless",
              "no screen; the default when standard input or output is not a terminal, or is a caller's line"),

    Row::Heading("The sysop's files"),
    Row::Option("--drive=X:FOLDER",
                "DOS drive X: is the host folder FOLDER, so that the door's DOS paths can name it (a drive not "
                "mapped is the host's root)",
                SetDrive),
    Row::Option("--log=FILE",
                "append the sysop's journal to FILE instead of writing it to standard error: a timestamped line for "
                "each visit's start, each winner and each end, and each thing this program says (on standard error "
                "too when that is a terminal, but never on the caller's); nodes may share the file",
                SetLog),
    Row::Option("--journal=events|screens", "{} (the default), or the lines a screen nobody watches shows as well",
                SetJournal,
                [](const FrontEndOptions& o) { return std::string(o.journalScreens ? "screens" : "events"); }),

    Row::Heading("A new season"),
    Row::Option("--new-season[=FOLDER]",
                "run no door: start the top ten afresh, holding the default list, under the nodes' lock; the old "
                "lists are kept as dated files (NAME-YYYY-MM-DD) beside them, or in FOLDER.  Give the --drive "
                "options and the /P path of the door entry",
                SetNewSeason),

    Row::Heading("The program"),
    Row::Option("-h, --help", "show this text", Row::TurnOn<&FrontEndOptions::help>),
    Row::Option("--version", "show the version", Row::TurnOn<&FrontEndOptions::version>),
};

}  // namespace

// Words after "--" are collected in doorArguments, and stray words before it go to
// RefuseDoorArgument. The extern declaration in the header gives this const object external
// linkage, which the usage text needs to reach it.
const apps::OptionTable<FrontEndOptions> kFrontEndOptions{kRows, FrontEndOptions::kPorts, true,
                                                          &FrontEndOptions::doorArguments, RefuseDoorArgument};

// On false, `options` may hold part of what was read, so callers should use it only after true.
bool ParseFrontEndOptions(const std::vector<std::string>& arguments, FrontEndOptions& options, std::string& error) {
  options = FrontEndOptions{};
  if (!apps::ParseCommandLine(kFrontEndOptions, arguments, options, error)) return false;

  int stdioPorts = 0;
  // Each comparison adds 0 or 1, giving the number of ports on standard input/output.
  for (const PortPlug& plug : options.ports) stdioPorts += plug.kind == PortPlug::Kind::kStdio;
  if (stdioPorts > 1) {
    error = "only one port can be plugged into standard input/output";
    return false;
  }
  // Only an explicit --console=terminal clashes; kAuto passes here and is left to be settled
  // later.
  if (stdioPorts == 1 && options.console == FrontEndOptions::Console::kTerminal) {
    error = "the terminal console and a port on standard input/output cannot share the terminal";
    return false;
  }
  // Ports are named from 1 in the message, so index 0 is reported as --com1-charset.
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    if (options.charsets[i] == net::Charset::kUtf8 && options.ports[i].kind == PortPlug::Kind::kSerial) {
      error = "--com" + std::to_string(i + 1) +
              "-charset=utf8: a serial device passes its bytes as they are; UTF-8 is for stdio, socket, telnet "
              "and connect lines";
      return false;
    }
  }
  return true;
}

// Gives a 0-based index, so COM1 is 0 and callers must compare with -1, not test for zero. The
// first match suffices for parsed options, since ParseFrontEndOptions refuses a second such port.
int StdioPort(const FrontEndOptions& options) {
  for (int i = 0; i < FrontEndOptions::kPorts; ++i) {
    if (options.ports[static_cast<std::size_t>(i)].kind == PortPlug::Kind::kStdio) return i;
  }
  return -1;
}

// Each test asks whether a choice was given, not what it is: --echo=off holds false and --guard=0
// holds 0, and both still replace the modem's default.
platform::HayesSettings ModemSettings(const ModemChoices& choices) {
  platform::HayesSettings settings;
  if (choices.escapeCharacter) settings.escapeCharacter = *choices.escapeCharacter;
  if (choices.guardTime) settings.guardTime = *choices.guardTime;
  if (choices.dtrHandling) settings.dtr = *choices.dtrHandling;
  if (choices.echo) settings.echo = *choices.echo;
  return settings;
}

}  // namespace front_end
