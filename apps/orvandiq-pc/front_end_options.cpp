#include "apps/orvandiq-pc/front_end_options.h"

#include "apps/common/option_number.h"

namespace platform {

namespace {

// "[ADDR:]PORT" of telnet: and connect:, ADDR in brackets when it is an
// IPv6 address; the loopback address when none is given.
bool ParseAddressAndPort(std::string_view wiring, std::string_view kind, std::string& addressOut,
                         std::uint16_t& portOut, std::string& error) {
  const std::string what(kind);
  std::string_view address;
  std::string_view port = wiring;
  if (!wiring.empty() && wiring.front() == '[') {
    const std::size_t close = wiring.find(']');
    if (close == std::string_view::npos || close + 1 >= wiring.size() || wiring[close + 1] != ':') {
      error = what + ": wants [ADDRESS]:PORT, not '" + std::string(wiring) + "'";
      return false;
    }
    address = wiring.substr(1, close - 1);
    port = wiring.substr(close + 2);
  } else if (const std::size_t colon = wiring.rfind(':'); colon != std::string_view::npos) {
    address = wiring.substr(0, colon);
    port = wiring.substr(colon + 1);
    if (address.find(':') != std::string_view::npos) {
      error = what + ": an IPv6 address goes in brackets, as " + what + ":[::1]:2323";
      return false;
    }
  }
  long number = 0;
  if (!apps::ParseOptionNumber(port, 0, 65535, number)) {
    error = what + ": wants a TCP port number from 0 to 65535, not '" + std::string(port) + "'";
    return false;
  }
  if (address.empty() && port.size() != wiring.size()) {
    error = what + ": the address before the port is empty";
    return false;
  }
  addressOut = address.empty() ? "127.0.0.1" : std::string(address);
  portOut = static_cast<std::uint16_t>(number);
  return true;
}

bool ParsePlug(std::string_view wiring, PortPlug& plug, std::string& error) {
  plug = PortPlug{};
  std::string_view kind;
  const auto take = [&](std::string_view prefix) {
    if (wiring.substr(0, prefix.size()) != prefix) return false;
    wiring.remove_prefix(prefix.size());
    kind = prefix;
    return true;
  };
  if (wiring == "none") return true;
  if (wiring == "stdio") {
    plug.kind = PortPlug::Kind::kStdio;
    return true;
  }
  if (take("socket:")) {
    long fd = 0;
    if (!apps::ParseOptionNumber(wiring, 0, 1 << 20, fd)) {
      error = "socket: wants a descriptor number, not '" + std::string(wiring) + "'";
      return false;
    }
    plug.kind = PortPlug::Kind::kSocket;
    plug.socketFd = static_cast<int>(fd);
    return true;
  }
  if (take("telnet:") || take("connect:")) {
    const bool telnet = kind == "telnet:";
    if (!ParseAddressAndPort(wiring, telnet ? "telnet" : "connect", plug.address, plug.port, error)) return false;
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
    if (!ParseAddressAndPort(wiring, "web", plug.address, plug.port, error)) return false;
    plug.kind = PortPlug::Kind::kWeb;
    return true;
  }
  if (take("serial:")) {
    if (wiring.empty()) {
      error = "serial: wants a device, as serial:/dev/ttyS0";
      return false;
    }
    plug.kind = PortPlug::Kind::kSerial;
    plug.device = std::string(wiring);
    return true;
  }
  error = "cannot plug '" + std::string(wiring) + "' into a port: use stdio, socket:FD, telnet:[ADDR:]PORT, "
          "connect:[HOST:]PORT, web:[ADDR:]PORT, serial:DEVICE or none";
  return false;
}

bool ParseUart(std::string_view name, UartKind& model, std::string& error) {
  if (name == "8250") {
    model = UartKind::k8250;
  } else if (name == "16450") {
    model = UartKind::k16450;
  } else if (name == "16550") {
    model = UartKind::k16550;
  } else if (name == "16550A" || name == "16550a") {
    model = UartKind::k16550A;
  } else {
    error = "unknown UART '" + std::string(name) + "': use 8250, 16450, 16550 or 16550A";
    return false;
  }
  return true;
}

// The port number of --comN and --uartN, or 0.
int PortSuffix(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + 1 || name.substr(0, stem.size()) != stem) return 0;
  const char digit = name.back();
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

// --- the sysop's files: drive folders and the journal ---

bool IsSysopFileOption(std::string_view name) { return name == "drive" || name == "log" || name == "journal"; }

bool SetSysopFileOption(std::string_view name, std::string_view value, FrontEndOptions& options,
                        std::string& error) {
  if (name == "journal") {
    if (value != "events" && value != "screens") {
      error = "--journal is events or screens, not '" + std::string(value) + "'";
      return false;
    }
    options.journalScreens = value == "screens";
    return true;
  }
  if (name == "log") {
    if (value.empty()) {
      error = "--log wants a file, as --log=/var/log/orvandiq.log";
      return false;
    }
    options.logFile = std::string(value);
    return true;
  }
  const bool letter = value.size() >= 2 && value[1] == ':' &&
                      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
  if (!letter || value.size() == 2) {
    error = "--drive wants a drive letter and a folder, as --drive=C:/srv/bbs, not '" + std::string(value) + "'";
    return false;
  }
  options.drives[static_cast<std::size_t>((value[0] & ~0x20) - 'A')] = std::string(value.substr(2));
  return true;
}

// --- the host's hand-over: its drop file and the callers' characters ---

// The port number of --comN-charset, or 0.
int CharsetPort(std::string_view name) {
  constexpr std::string_view kSuffix = "-charset";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return 0;
  return PortSuffix(name.substr(0, name.size() - kSuffix.size()), "com");
}

bool TakesHandOverValue(std::string_view name) { return name == "dropfile" || CharsetPort(name) != 0; }

// Sets a hand-over option; `known` is false for a name that is none.
bool SetHandOverOption(std::string_view name, std::string_view value, FrontEndOptions& options, bool& known,
                       std::string& error) {
  known = true;
  if (name == "dropfile") {
    if (value.empty()) {
      error = "--dropfile wants the path of the host's drop file";
      return false;
    }
    options.dropFile = std::string(value);
    return true;
  }
  if (const int port = CharsetPort(name)) {
    LineCharset& charset = options.charsets[static_cast<std::size_t>(port - 1)];
    if (value == "utf8" || value == "utf-8") {
      charset = LineCharset::kUtf8;
    } else if (value == "cp437") {
      charset = LineCharset::kCp437;
    } else {
      error = "--" + std::string(name) + " is utf8 or cp437, not '" + std::string(value) + "'";
      return false;
    }
    return true;
  }
  known = false;
  return true;
}

bool SetOption(std::string_view name, std::string_view value, FrontEndOptions& options, std::string& error) {
  if (IsSysopFileOption(name)) return SetSysopFileOption(name, value, options, error);
  bool known = false;
  if (!SetHandOverOption(name, value, options, known, error)) return false;
  if (known) return true;
  long number = 0;
  if (const int port = PortSuffix(name, "com")) {
    return ParsePlug(value, options.ports[static_cast<std::size_t>(port - 1)], error);
  }
  if (const int port = PortSuffix(name, "uart")) {
    return ParseUart(value, options.uarts[static_cast<std::size_t>(port - 1)], error);
  }
  if (name == "uart") {
    UartKind model{};
    if (!ParseUart(value, model, error)) return false;
    options.uarts.fill(model);
    return true;
  }
  if (name == "console") {
    if (value == "terminal") {
      options.console = FrontEndOptions::Console::kTerminal;
    } else if (value == "headless") {
      options.console = FrontEndOptions::Console::kHeadless;
    } else {
      error = "--console is terminal or headless, not '" + std::string(value) + "'";
      return false;
    }
    return true;
  }
  if (name == "escape" || name == "guard") {
    if (!apps::ParseOptionNumber(value, 0, 255, number)) {
      error = "--" + std::string(name) + " wants a number from 0 to 255, not '" + std::string(value) + "'";
      return false;
    }
    (name == "escape" ? options.modem.escapeCharacter : options.modem.guardTime) = static_cast<std::uint8_t>(number);
    return true;
  }
  if (name == "dtr") {
    if (value == "0") {
      options.modem.dtrHandling = HayesSettings::Dtr::kIgnore;
    } else if (value == "2") {
      options.modem.dtrHandling = HayesSettings::Dtr::kHangUp;
    } else {
      error = "--dtr is 0 (as &D0, DTR ignored) or 2 (as &D2, a DTR drop hangs up), not '" + std::string(value) + "'";
      return false;
    }
    return true;
  }
  if (name == "echo") {
    if (value != "on" && value != "off") {
      error = "--echo is on or off, not '" + std::string(value) + "'";
      return false;
    }
    options.modem.echo = value == "on";
    return true;
  }
  error = "unknown option --" + std::string(name) + " (see --help)";
  return false;
}

bool TakesValue(std::string_view name) {
  return PortSuffix(name, "com") || PortSuffix(name, "uart") || name == "uart" || name == "console" ||
         name == "escape" || name == "guard" || name == "dtr" || name == "echo" || TakesHandOverValue(name) ||
         IsSysopFileOption(name);
}

}  // namespace

bool ParseFrontEndOptions(const std::vector<std::string>& arguments, FrontEndOptions& options, std::string& error) {
  options = FrontEndOptions{};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      options.doorArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    // Its folder is optional, so it is given only after "=".
    if (argument == "--new-season" || argument.substr(0, 13) == "--new-season=") {
      options.newSeason = true;
      options.seasonArchive = std::string(argument.substr(argument.size() > 13 ? 13 : argument.size()));
      if (argument.size() == 13) {
        error = "--new-season= wants the folder for the old lists, or no \"=\"";
        return false;
      }
      continue;
    }
    if (argument.substr(0, 2) != "--") {
      error = "unexpected argument '" + std::string(argument) + "': the door's command line goes after --";
      return false;
    }
    std::string_view name = argument.substr(2);
    std::string_view value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (TakesValue(name)) {
      if (i + 1 >= arguments.size()) {
        error = "--" + std::string(name) + " wants a value";
        return false;
      }
      value = arguments[++i];
    }
    if (!SetOption(name, value, options, error)) return false;
  }

  int stdioPorts = 0;
  for (const PortPlug& plug : options.ports) stdioPorts += plug.kind == PortPlug::Kind::kStdio;
  if (stdioPorts > 1) {
    error = "only one port can be plugged into standard input/output";
    return false;
  }
  if (stdioPorts == 1 && options.console == FrontEndOptions::Console::kTerminal) {
    error = "the terminal console and a port on standard input/output cannot share the terminal";
    return false;
  }
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    if (options.charsets[i] == LineCharset::kUtf8 && options.ports[i].kind == PortPlug::Kind::kSerial) {
      error = "--com" + std::to_string(i + 1) +
              "-charset=utf8: a serial device passes its bytes as they are; UTF-8 is for stdio, socket, telnet "
              "and connect lines";
      return false;
    }
  }
  return true;
}

int StdioPort(const FrontEndOptions& options) {
  for (int i = 0; i < FrontEndOptions::kPorts; ++i) {
    if (options.ports[static_cast<std::size_t>(i)].kind == PortPlug::Kind::kStdio) return i;
  }
  return -1;
}

namespace {

// The examples of --help: the arguments after the program's name, and what
// each one does.
struct UsageExample {
  const char* arguments;
  const char* meaning;
};

constexpr UsageExample kExamples[] = {
    {"--com1=telnet:2323 -- /P 'DISPLAY\\ORVAN'",
     "one telnet caller on port 2323 of this machine, the caller that the\n"
     "      drop file in this folder names (to try it out, copy the sample\n"
     "      share/orvandiq/samples/BWDOORS.DAT here); the top ten goes to\n"
     "      DISPLAY\\ORVAN.BBS and .CLR (a path after /P is quoted for the shell)"},
    {"--com2=socket:5 --console=headless --log=/var/log/orvandiq.log",
     "the caller on the socket inherited as descriptor 5, on COM2 (as the\n"
     "      BWDOORS.DAT in this folder names it); the journal goes to the log"},
    {"--com1=serial:/dev/ttyS0 --uart=16550A -- /D15",
     "a caller on a real modem; 15 seconds per answer (/D15 is one argument)"},
    {"--dropfile=/bbs/node1/DOOR32.SYS --com1-charset=utf8",
     "a DOOR32 host's caller on the socket its drop file names, on a UTF-8\n"
     "      terminal"},
    {"--com1=connect:5000 --dropfile=DOOR.SYS",
     "connect back to a host that listens on 127.0.0.1 port 5000, the caller\n"
     "      named in the host's DOOR.SYS"},
    {"--com1=stdio --drive=C:/srv/bbs -- /P 'C:\\DISPLAY\\ORVAN'",
     "the caller on standard input/output; C: is /srv/bbs, so the top ten goes\n"
     "      to /srv/bbs/display/ORVAN.BBS and .CLR"},
    {"--new-season --drive=C:/srv/bbs -- /P 'C:\\DISPLAY\\ORVAN'",
     "a new season of that top ten; the old lists are kept beside it as\n"
     "      ORVAN-YYYY-MM-DD.BBS and .CLR"},
};

std::string ExampleText(std::string_view program) {
  std::string text;
  for (const UsageExample& example : kExamples) {
    text += "  " + std::string(program) + " " + example.arguments + "\n      " + example.meaning + "\n";
  }
  return text;
}

}  // namespace

std::vector<std::string> FrontEndExamples(std::string_view program) {
  std::vector<std::string> lines;
  for (const UsageExample& example : kExamples) lines.push_back(std::string(program) + " " + example.arguments);
  return lines;
}

std::string FrontEndUsage(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]... [-- DOOR-ARGUMENT...]\n";
  text += R"(Runs the Orvandiq door on an emulated PC whose serial ports are wired as
the options say.  Everything after -- is the door's own command line.

What a COM port is plugged into (N is 1 to 4; a port not named is empty):
  --comN=stdio              the caller on this program's standard input/output:
                            pipes, a socket or a terminal (a pty, set raw
                            while the door has it)
  --comN=socket:FD          the caller on a connected socket inherited as
                            descriptor FD (as DOOR32-style hosts pass it)
  --comN=telnet:[ADDR:]PORT listen for one telnet caller on TCP port PORT;
                            the door starts once the caller has connected.
                            ADDR is 127.0.0.1 unless given; 0.0.0.0 (or [::])
                            accepts callers from every network: choose it
                            only when you mean it.  PORT 0 picks a free port.
  --comN=connect:[HOST:]PORT
                            connect to a host that listens for this node on
                            TCP port PORT (HOST is 127.0.0.1 unless given);
                            no carrier until connected, nor when refused
  --comN=web:[ADDR:]PORT    serve the door's web page on TCP port PORT (the
                            page and its WebSocket, /ws, on the one port);
                            the first browser to open the WebSocket is the
                            caller and the door starts.  ADDR as for telnet.
  --comN=serial:DEVICE      a real serial port, e.g. serial:/dev/ttyS0, with a
                            real modem on it (no modem is emulated)
  --comN=none               nothing plugged in: no carrier

The hardware:
  --uart=KIND               the UART on every port: 8250, 16450, 16550 or
                            16550A (the default)
  --uartN=KIND              the UART on port N only

The modems emulated in front of stdio, socket, telnet, connect and web lines:
  --escape=N                S2, the escape character code (43, '+', by
                            default; above 127 turns the escape off)
  --guard=N                 S12, the escape guard time in fiftieths of a
                            second (50 by default; 0 takes the escape at once)
  --dtr=0|2                 &D0: DTR is ignored; &D2 (the default): the modem
                            hangs up when DTR drops
  --echo=on|off             echo of commands in command mode (E1/E0; on)

The host's hand-over:
  --dropfile=PATH           read the caller from the host's drop file PATH
                            (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, DORINFOn.DEF)
                            and write the BWDOORS.DAT the door reads in this
                            folder.  Without it, such a file in this folder is
                            read unless a BWDOORS.DAT is as new.  DOOR32.SYS
                            of comm type 2 plugs COM1 into its socket.
  --comN-charset=utf8|cp437 the characters of the caller's terminal: cp437 (the
                            default, as BBS terminal programs) or utf8 (the
                            door's CP437 sent as UTF-8, the caller's UTF-8
                            read as CP437, "?" where CP437 has no letter)

The sysop's console:
  --console=terminal        the PC screen and keyboard on this terminal; the
                            default when standard input and output are one
  --console=headless        no screen; the default when standard input or
                            output is not a terminal, or is a caller's line

The sysop's files:
  --drive=X:FOLDER          DOS drive X: is the host folder FOLDER, so that
                            the door's DOS paths can name it (a drive not
                            mapped is the host's root)
  --log=FILE                append the sysop's journal to FILE instead of
                            writing it to standard error: a timestamped line
                            for each visit's start, each winner and each end,
                            and each thing this program says (on standard
                            error too when that is a terminal, but never on
                            the caller's); nodes may share the file
  --journal=events|screens  events (the default), or the lines a screen
                            nobody watches shows as well
  --new-season[=FOLDER]     run no door: start the top ten afresh, holding
                            the default list, under the nodes' lock; the old
                            lists are kept as dated files (NAME-YYYY-MM-DD)
                            beside them, or in FOLDER.  Give the --drive
                            options and the /P path of the door entry

  -h, --help                show this text
      --version             show the version

Examples:
)" + ExampleText(program);
  return text;
}

}  // namespace platform
