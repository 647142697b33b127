#include "apps/orvandiq-pc/host_hand_over.h"

#include <optional>

#include "bridge/bwdoors_writer.h"
#include "bridge/host_drop_file.h"

namespace platform {

namespace {

constexpr std::size_t kSocketPort = 0;  // DOOR32 names no port: its socket is COM1's line

// Plugs COM1 into the socket a DOOR32 host handed over, unless the options
// plug it already (then only into that same socket).
bool PlugHostSocket(FrontEndOptions& options, int socket, const std::string& path, std::string& error) {
  PortPlug& plug = options.ports[kSocketPort];
  if (plug.kind == PortPlug::Kind::kNone) {
    plug.kind = PortPlug::Kind::kSocket;
    plug.socketFd = socket;
    plug.handedOverBy = path;
    return true;
  }
  if (plug.kind == PortPlug::Kind::kSocket && plug.socketFd == socket) return true;
  error = path + " hands the caller over on socket " + std::to_string(socket) +
          " as COM1, which --com1 plugs into something else: leave --com1 out";
  return false;
}

}  // namespace

bool BridgeHostDropFile(FrontEndOptions& options, const std::string& folder, std::string& source,
                        std::string& error) {
  source.clear();
  std::optional<std::string> path;
  if (!options.dropFile.empty()) {
    path = options.dropFile;
  } else {
    path = bridge::FindHostDropFile(folder);
  }
  if (!path) return true;
  bridge::HostDropFile file;
  if (!bridge::ReadHostDropFile(*path, file, error)) return false;
  if (file.socketHandle >= 0 && !PlugHostSocket(options, file.socketHandle, *path, error)) return false;
  const bridge::CallerFacts& facts = file.facts;
  // The door would open an empty port, find no carrier and end at once.
  if (!facts.local && options.ports[static_cast<std::size_t>(facts.comPort - 1)].kind == PortPlug::Kind::kNone) {
    const std::string com = std::to_string(facts.comPort);
    error = *path + " puts the caller on COM" + com + ", which has nothing plugged in: plug it with --com" + com +
            "=...";
    return false;
  }
  if (!bridge::WriteBwdoors(folder, facts, error)) return false;
  source = *path;
  return true;
}

}  // namespace platform
