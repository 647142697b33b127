// The PC front end: builds the wiring its options ask for -- the lines and
// serial devices behind each COM port, the UARTs, the modems, the console --
// answers the telnet and web callers, and runs the door on that machine.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "apps/orvandiq-pc/front_end_options.h"
#include "platform/hw/hayes_modem.h"
#include "platform/pc/program.h"

namespace platform {
class ConnectLine;
class DosFiles;
class Line;
class SerialDevice;
class TelnetLine;
class WebListener;
}  // namespace platform

namespace front_end {

class FrontEnd {
 public:
  // Opens what each port is plugged into and finds each mapped drive's
  // folder; nullptr and a message in `error` when a line, a device or a
  // folder cannot be had.
  static std::unique_ptr<FrontEnd> Open(const FrontEndOptions& options, std::string& error);
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // The telnet line of port `index` (0 for COM1), or nullptr.
  platform::TelnetLine* Telnet(int index) const;
  // The web listener of port `index` while it waits for its caller, or nullptr.
  platform::WebListener* Web(int index) const;
  // Where the front end says what it does: one line each.
  using Say = std::function<void(const std::string&)>;

  // Blocks until every connect-back port has connected or failed and every
  // telnet and web port has its caller, saying what it waits for.  A port
  // whose connection failed has no carrier, and the door's journal says why
  // when the door opens it.  False when a wait for a telnet or web caller
  // failed.
  bool WaitForCallers(const Say& say);
  // Runs `entry` with the door's arguments on a real machine wired as the
  // options say, and gives its exit code (2 when a terminal console was
  // asked for and this terminal cannot be one).  The journal names the node
  // `node` (the door's folder when empty) and, until the door has read its
  // drop file, the caller `caller`.  What goes wrong before the door runs
  // is said on `say`, else journaled.
  int Run(platform::ProgramEntry entry, const std::string& node = {}, const std::string& caller = {},
          const Say& say = {});

 private:
  explicit FrontEnd(const FrontEndOptions& options);
  bool PortOnStandardStreams() const;
  // What port `index`'s line is, for the journal's start line.
  std::string LineDescription(std::size_t index) const;

  FrontEndOptions options_;
  std::array<std::unique_ptr<platform::Line>, FrontEndOptions::kPorts> lines_;
  std::array<platform::TelnetLine*, FrontEndOptions::kPorts> telnet_{};
  std::array<platform::ConnectLine*, FrontEndOptions::kPorts> connect_{};
  // A web port's line exists once its caller has opened the WebSocket.
  std::array<std::unique_ptr<platform::WebListener>, FrontEndOptions::kPorts> web_;
  std::array<std::unique_ptr<platform::SerialDevice>, FrontEndOptions::kPorts> devices_;
};

// Maps the drive letters of --drive in `files`, each folder as its absolute
// path.  False, with a message, for a folder that is not there.
bool MapDrives(const FrontEndOptions& options, platform::DosFiles& files, std::string& error);

}  // namespace front_end
