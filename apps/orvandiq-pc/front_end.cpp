/*
 * Puts a line, device or empty plug on each COM port as the options say, and runs the door on a
 * machine with those ports. Open checks the drives and creates the lines and listeners,
 * WaitForCallers waits for the callers and connections still to come, and Run builds the machine,
 * console and modems around them. The per-port arrays share one index, 0 for COM1; telnet_ and
 * connect_ only point to lines that lines_ owns. A web port has no line until WaitForCallers has
 * had its caller, so that call belongs between the other two.
 */
#include "apps/orvandiq-pc/front_end.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hw/hayes_modem.h"
#include "platform/lines/connect_line.h"
#include "platform/lines/serial_device.h"
#include "platform/lines/socket_line.h"
#include "platform/lines/stdio_line.h"
#include "platform/lines/telnet_line.h"
#include "platform/lines/utf8_line.h"
#include "platform/lines/websocket_listener.h"
#include "platform/pc/console_attach.h"
#include "platform/pc/empty_port.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "web/web_page.h"

namespace front_end {

FrontEnd::FrontEnd(const FrontEndOptions& options) : options_(options) {}

FrontEnd::~FrontEnd() = default;

// Entry 0 is drive A, so entry 2 is C:. An empty entry is passed over. On failure the drives
// before the wrong one are already mapped, so the caller must give up `files` as a whole.
bool MapDrives(const FrontEndOptions& options, platform::DosFiles& files, std::string& error) {
  for (std::size_t i = 0; i < options.drives.size(); ++i) {
    const std::string& folder = options.drives[i];
    if (folder.empty()) continue;
    const std::string drive = std::string(1, static_cast<char>('A' + i)) + ":";
    char resolved[PATH_MAX];
    struct stat st {};
    // realpath fails for a path that does not exist, and stat then turns away one that is not a
    // folder. Mapping the resolved path keeps the drive independent of the working directory.
    if (!realpath(folder.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "--drive=" + drive + folder + ": no such folder";
      return false;
    }
    files.MapDrive(static_cast<char>('A' + i), resolved);
  }
  return true;
}

std::unique_ptr<FrontEnd> FrontEnd::Open(const FrontEndOptions& options, std::string& error) {
  std::unique_ptr<FrontEnd> frontEnd(new FrontEnd(options));
  // Looked at now, so that a wrong folder is said before any caller waits.
  platform::DosFiles lookedAt("/");
  // This mapping is thrown away with lookedAt; Run maps the drives again into the machine's own
  // files.
  if (!MapDrives(options, lookedAt, error)) return nullptr;
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    const PortPlug& plug = options.ports[i];
    const std::string com = "COM" + std::to_string(i + 1) + ": ";
    // Each way to open a port leaves its problem here; if it is still empty after the switch, the
    // port is taken as opened.
    std::string why;
    switch (plug.kind) {
      case PortPlug::Kind::kNone:
        break;
      case PortPlug::Kind::kStdio:
        frontEnd->lines_[i] = std::make_unique<platform::StdioLine>();
        break;
      case PortPlug::Kind::kSocket:
        frontEnd->lines_[i] = platform::SocketLine::Adopt(plug.socketFd, why);
        break;
      case PortPlug::Kind::kTelnet: {
        auto line = platform::TelnetLine::Listen(plug.address, plug.port, why);
        // The plain pointer is taken while `line` still owns the object, for the telnet calls that
        // WaitForCallers and LineDescription make later. It stays good when lines_ takes over the
        // ownership.
        frontEnd->telnet_[i] = line.get();
        frontEnd->lines_[i] = std::move(line);
        break;
      }
      case PortPlug::Kind::kConnect: {
        auto line = platform::ConnectLine::Open(plug.address, plug.port, why);
        frontEnd->connect_[i] = line.get();
        frontEnd->lines_[i] = std::move(line);
        break;
      }
      case PortPlug::Kind::kWeb: {
        platform::WebSite site;
        site.assets = web::WebPageAssets();
        // Tested before listening, so that a build without the page says so instead of opening a
        // port with nothing to serve.
        if (site.assets.empty()) {
          why =
              "this orvandiq-pc was built without the web page "
              "(it needs npm, fonts-dejavu-core and fonttools to build)";
          break;
        }
        frontEnd->web_[i] = platform::WebListener::Listen(plug.address, plug.port, std::move(site), why);
        break;
      }
      case PortPlug::Kind::kSerial:
        frontEnd->devices_[i] = platform::SerialDevice::Open(plug.device, why);
        break;
    }
    // One bad port ends the whole start: returning here destroys frontEnd and with it the lines
    // opened for earlier ports.
    if (!why.empty()) {
      error = com + why + (plug.handedOverBy.empty() ? "" : ", as " + plug.handedOverBy + " says");
      return nullptr;
    }
    // The caller's characters are translated at the line's edge, before the modem.
    if (frontEnd->lines_[i] && options.charsets[i] == net::Charset::kUtf8) {
      // The wrapper takes over the inner line, so the pointers in telnet_ and connect_ still reach
      // it.
      frontEnd->lines_[i] = std::make_unique<platform::Utf8Line>(std::move(frontEnd->lines_[i]));
    }
  }
  return frontEnd;
}

// The index counts from 0, so COM1 is 0; at() throws for one out of range. The result is null when
// the port is not a telnet one.
platform::TelnetLine* FrontEnd::Telnet(int index) const { return telnet_.at(static_cast<std::size_t>(index)); }

platform::WebListener* FrontEnd::Web(int index) const { return web_.at(static_cast<std::size_t>(index)).get(); }

// Goes over the ports three times: outgoing connections, then web pages, then telnet listeners.
// False means that a web or telnet wait ended without a caller, and the remaining ports are then
// not waited for.
bool FrontEnd::WaitForCallers(const Say& say) {
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    platform::ConnectLine* line = connect_[i];
    if (!line || line->Settled()) continue;
    say("COM" + std::to_string(i + 1) + ": connecting to the host on " + line->Destination() + " ...");
    // The outcome is not looked at here: Run reads Failure and gives a port whose connection
    // failed an empty plug, so the door still runs.
    line->WaitUntilSettled(-1);
  }
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    platform::WebListener* web = web_[i].get();
    if (!web) continue;
    const std::string& host = web->ListenAddress();
    const bool v6 = host.find(':') != std::string::npos;
    say("COM" + std::to_string(i + 1) + ": the web page is at http://" + (v6 ? "[" : "") + host + (v6 ? "]" : "") +
        ":" + std::to_string(web->LocalPort()) + "/ ; waiting for a caller ...");
    // The caller's line goes into the slot that other kinds of port filled in Open, so Run gives
    // it a modem like the rest.
    lines_[i] = web->WaitForCaller(-1);
    if (!lines_[i]) return false;
    web_[i].reset();  // one caller: the page is no longer served
    say("COM" + std::to_string(i + 1) + ": caller connected; starting the door.");
  }
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    platform::TelnetLine* line = telnet_[i];
    if (!line || line->Connected()) continue;
    say("COM" + std::to_string(i + 1) + ": waiting for a telnet caller on " + line->ListenAddress() + " port " +
        std::to_string(line->LocalPort()) + " ...");
    if (!line->WaitForCaller(-1)) return false;
    say("COM" + std::to_string(i + 1) + ": caller connected; starting the door.");
  }
  return true;
}

bool FrontEnd::PortOnStandardStreams() const {
  for (const PortPlug& plug : options_.ports) {
    if (plug.kind == PortPlug::Kind::kStdio) return true;
  }
  return false;
}

std::string FrontEnd::LineDescription(std::size_t index) const {
  const PortPlug& plug = options_.ports[index];
  switch (plug.kind) {
    case PortPlug::Kind::kNone:
      return {};
    case PortPlug::Kind::kStdio:
      return isatty(STDIN_FILENO) == 1 ? "standard input/output, a terminal" : "standard input/output";
    case PortPlug::Kind::kSocket:
      return "socket " + std::to_string(plug.socketFd);
    case PortPlug::Kind::kTelnet:
      // The listener is asked first because the option's port may be 0, which lets the system pick
      // one.
      return "telnet on port " + std::to_string(telnet_[index] ? telnet_[index]->LocalPort() : plug.port);
    case PortPlug::Kind::kConnect:
      return "connected to " + (connect_[index] ? connect_[index]->Destination() : plug.address);
    case PortPlug::Kind::kWeb:
      return "the web page";
    case PortPlug::Kind::kSerial:
      return "serial device " + plug.device;
  }
  // Each case above returns, so this serves only a kind the switch does not name.
  return {};
}

// Returns the door's exit code, or 2 when a drive or a requested terminal console cannot be set
// up, in which case the door never starts. An empty sayGiven sends the messages to the journal.
int FrontEnd::Run(platform::ProgramEntry entry, const std::string& node, const std::string& caller,
                  const Say& sayGiven) {
  const Say say = sayGiven ? sayGiven : Say([](const std::string& text) { platform::JournalLine(text); });
  auto machine = platform::Machine::Real();
  machine->journalVisit = true;
  machine->journalScreens = options_.journalScreens;
  machine->journalNode = node;
  machine->journalCaller = caller;
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) machine->portLines[i] = LineDescription(i);
  std::string error;
  // Open found these folders, but one may have gone while callers were awaited, so the result is
  // checked again.
  if (!MapDrives(options_, machine->files(), error)) {
    say(error);
    return 2;
  }
  std::unique_ptr<platform::EventSource> console;
  // A terminal asked for by name is a condition of the run, so failing to attach it ends the run;
  // kAuto takes one only if it is there.
  if (options_.console == FrontEndOptions::Console::kTerminal) {
    std::string problem;
    console = platform::AttachConsole(*machine, platform::ConsoleKind::kTerminal, problem);
    if (!console) {
      say("no terminal console: " + problem);
      return 2;
    }
  } else if (options_.console == FrontEndOptions::Console::kAuto && !PortOnStandardStreams()) {
    console = platform::AttachTerminalIfInteractive(*machine);
  } else {
    // Asked for, or a caller on standard input/output leaves no terminal for the sysop.
    std::string problem;
    platform::AttachConsole(*machine, platform::ConsoleKind::kHeadless, problem);
  }
  platform::PcBoard board(*machine, options_.uarts);
  // Declared after the board, so they are destroyed before it; the loop at the end must unplug
  // them first.
  std::array<std::unique_ptr<platform::HayesModem>, FrontEndOptions::kPorts> modems;
  std::array<std::unique_ptr<platform::EmptyPort>, FrontEndOptions::kPorts> emptyPorts;
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    const int com = static_cast<int>(i) + 1;
    const std::string port = "COM" + std::to_string(com);
    const platform::ConnectLine* connect = connect_[i];
    // Tested before lines_, because a connection that failed still has its line there and would
    // otherwise be given a modem.
    if (connect && !connect->Failure().empty()) {
      const std::string failure =
          "no connection to the host on " + connect->Destination() + " (" + connect->Failure() + ")";
      emptyPorts[i] = std::make_unique<platform::EmptyPort>(
          port + " has no caller: " + failure + ", and the visit ends as if the carrier were lost; the host " +
              "listens for each node on a port of its own: check that the door entry gives the one it put in " +
              "its placeholder ({srvPort}), and that the host listens there",
          port + " had no caller: " + failure);
      board.Com(com).Plug(emptyPorts[i].get());
    } else if (lines_[i]) {
      modems[i] = std::make_unique<platform::HayesModem>(*machine, *lines_[i], ModemSettings(options_.modem));
      board.Plug(com, modems[i].get());
    } else if (devices_[i]) {
      // A serial device is plugged in without a HayesModem and is an event source of the machine.
      // devices_ outlives this run, so the source is removed again at the end.
      machine->AddSource(devices_[i].get());
      board.Plug(com, devices_[i].get());
    } else {
      emptyPorts[i] = std::make_unique<platform::EmptyPort>(
          port + " has no caller: nothing is plugged into it, and the visit ends as if the carrier were lost; " +
              "the drop file names " + port + ", so give it the caller's line (--com" + std::to_string(com) +
              "=stdio, socket:FD, telnet:PORT or serial:DEVICE), or write the port that has it into the drop file",
          port + " had no caller: nothing is plugged into it");
      board.Com(com).Plug(emptyPorts[i].get());
    }
  }
  // The code is kept until the console and ports have been taken down in order.
  const int code = platform::RunProgram(*machine, entry, options_.doorArguments);
  console.reset();  // the terminal goes back before the machine does
  // Runs for every port, whatever was plugged in, while the modems and empty plugs still exist;
  // otherwise the board would be left pointing at destroyed objects.
  for (std::size_t i = 0; i < FrontEndOptions::kPorts; ++i) {
    board.Plug(static_cast<int>(i) + 1, nullptr);
    if (devices_[i]) machine->RemoveSource(devices_[i].get());
  }
  return code;
}

}  // namespace front_end
