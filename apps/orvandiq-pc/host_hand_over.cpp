#include "apps/orvandiq-pc/host_hand_over.h"

#include "bridge/bwdoors_writer.h"
#include "bridge/host_drop_file.h"

namespace front_end {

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

// The port a caller's line is plugged into, standard input/output first;
// 0 when none is.
int PluggedPort(const FrontEndOptions& options) {
  if (const int stdio = StdioPort(options); stdio >= 0) return stdio + 1;
  for (int i = 0; i < FrontEndOptions::kPorts; ++i) {
    if (options.ports[static_cast<std::size_t>(i)].kind != PortPlug::Kind::kNone) return i + 1;
  }
  return 0;
}

}  // namespace

bool BridgeHostDropFile(FrontEndOptions& options, const std::string& folder, HandOver& handOver, std::string& error) {
  handOver = HandOver{};
  std::optional<std::string> path;
  if (!options.dropFile.empty()) {
    path = options.dropFile;
  } else {
    path = bridge::FindHostDropFile(folder);
  }
  if (!path) {
    handOver.claim = FolderClaim::Take(folder, FolderClaim::Use::kReadsDropFile, error);
    return handOver.claim != nullptr;
  }
  bridge::HostDropFile file;
  if (!bridge::ReadHostDropFile(*path, file, error)) return false;
  handOver.facts = file.facts;  // to name the caller even when the hand-over fails
  handOver.claim = FolderClaim::Take(folder, FolderClaim::Use::kWritesDropFile, error);
  if (!handOver.claim) return false;
  if (file.socketHandle >= 0 && !PlugHostSocket(options, file.socketHandle, *path, error)) return false;
  bridge::CallerFacts& facts = file.facts;
  if (const int port = PluggedPort(options); facts.local && port != 0) {
    facts.local = false;
    facts.comPort = port;
    const std::string com = std::to_string(port);
    handOver.notices.push_back(*path + " makes the visit local play at the console, but --com" + com +
                               " gives the door a caller's line: the caller is taken on COM" + com +
                               " (set the host to write the caller's port into the drop file)");
  }
  // The door would open an empty port, find no carrier and end at once.
  if (!facts.local && options.ports[static_cast<std::size_t>(facts.comPort - 1)].kind == PortPlug::Kind::kNone) {
    const std::string com = std::to_string(facts.comPort);
    error =
        *path + " puts the caller on COM" + com + ", which has nothing plugged in: plug it with --com" + com + "=...";
    return false;
  }
  if (!bridge::WriteBwdoors(folder, facts, error)) return false;
  handOver.source = *path;
  handOver.facts = facts;
  return true;
}

}  // namespace front_end
