// The PC front end's command line: what each COM port is plugged into, the
// UART on each port, where the console goes and how the modems are set, then
// "--" and the door's own command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/option_table.h"
#include "net/charset/charset.h"
#include "platform/hw/hayes_modem.h"
#include "platform/hw/uart.h"

namespace front_end {

struct PortPlug {
  enum class Kind { kNone, kStdio, kSocket, kTelnet, kConnect, kSerial, kWeb };
  Kind kind = Kind::kNone;
  int socketFd = -1;       // socket:FD
  std::string address;     // telnet:, web:[ADDR:]PORT and connect:[HOST:]PORT, the loopback address when none is given
  std::uint16_t port = 0;  // telnet and web (0 lets the system pick one) and connect
  std::string device;      // serial:DEVICE
  std::string handedOverBy;  // the host drop file that plugged the port, for messages

  bool operator==(const PortPlug&) const = default;
};

// Hayes settings given on the command line; the modem's own defaults stand
// for what is not given.
struct ModemChoices {
  std::optional<std::uint8_t> escapeCharacter;              // S2
  std::optional<std::uint8_t> guardTime;                    // S12, in fiftieths of a second
  std::optional<platform::HayesSettings::Dtr> dtrHandling;  // &D0 or &D2
  std::optional<bool> echo;                                 // E1 / E0

  bool operator==(const ModemChoices&) const = default;
};

struct FrontEndOptions {
  static constexpr int kPorts = 4;
  enum class Console { kAuto, kTerminal, kHeadless };

  std::array<PortPlug, kPorts> ports{};
  std::array<platform::UartKind, kPorts> uarts{platform::UartKind::k16550A, platform::UartKind::k16550A,
                                               platform::UartKind::k16550A, platform::UartKind::k16550A};
  Console console = Console::kAuto;
  ModemChoices modem;
  // --- the host's hand-over ---
  std::array<net::Charset, kPorts> charsets{};  // --comN-charset
  std::string dropFile;  // --dropfile: the host's drop file to bridge; empty: one found in the door's folder
  std::vector<std::string> doorArguments;
  bool help = false;
  bool version = false;

  // The sysop's files: host folders for DOS drive letters (index 0 is A:;
  // empty for a drive left at the host's root), a file the journal is
  // appended to instead of standard error, and whether the journal has
  // every line a screen nobody watches shows, besides the visit's events.
  std::array<std::string, 26> drives{};
  std::string logFile;
  bool journalScreens = false;
  // --new-season: no door runs; the top ten starts afresh, the old lists
  // kept as dated files beside them or in the folder `seasonArchive`.
  bool newSeason = false;
  std::string seasonArchive;

  bool operator==(const FrontEndOptions&) const = default;
};

// The options, as ParseFrontEndOptions reads them and --help lists them.
extern const apps::OptionTable<FrontEndOptions> kFrontEndOptions;

// Reads the front end's arguments (without the program name).  False, with a
// message in `error`, for anything it cannot take.
bool ParseFrontEndOptions(const std::vector<std::string>& arguments, FrontEndOptions& options, std::string& error);

// The modems' settings: their own defaults with the options' changes.
platform::HayesSettings ModemSettings(const ModemChoices& choices);

// The text of --help.
std::string FrontEndUsage(std::string_view program);
// The command lines --help gives as examples, as a shell reads them.
std::vector<std::string> FrontEndExamples(std::string_view program);

// The port a line on standard input/output is plugged into, or -1.
int StdioPort(const FrontEndOptions& options);

}  // namespace front_end
