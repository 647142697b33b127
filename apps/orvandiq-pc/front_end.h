// The PC front end: builds the wiring its options ask for -- the lines and
// serial devices behind each COM port, the UARTs, the modems, the console --
// answers the telnet callers, and runs the door on that machine.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <string>

#include "apps/orvandiq-pc/front_end_options.h"
#include "platform/lines/hayes_modem.h"
#include "platform/pc/program.h"

namespace platform {

class ConnectLine;
class Line;
class SerialDevice;
class TelnetLine;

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
  TelnetLine* Telnet(int index) const;
  // Blocks until every connect-back port has connected or failed and every
  // telnet port has its caller, saying on `messages` what it waits for (and
  // which connection failed: that port then has no carrier).  False when a
  // wait for a telnet caller failed.
  bool WaitForCallers(std::ostream& messages);
  // Runs `entry` with the door's arguments on a real machine wired as the
  // options say, and gives its exit code (2 when a terminal console was
  // asked for and this terminal cannot be one).
  int Run(ProgramEntry entry);

 private:
  explicit FrontEnd(const FrontEndOptions& options);
  // The modem defaults with the options' changes.
  HayesSettings ModemSettings() const;
  bool PortOnStandardStreams() const;

  FrontEndOptions options_;
  std::array<std::unique_ptr<Line>, FrontEndOptions::kPorts> lines_;
  std::array<TelnetLine*, FrontEndOptions::kPorts> telnet_{};
  std::array<ConnectLine*, FrontEndOptions::kPorts> connect_{};
  std::array<std::unique_ptr<SerialDevice>, FrontEndOptions::kPorts> devices_;
  std::array<std::string, 26> drives_;  // the drives' folders as absolute paths
};

}  // namespace platform
