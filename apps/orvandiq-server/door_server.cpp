#include "apps/orvandiq-server/door_server.h"

#include <iostream>
#include <memory>
#include <vector>

#include "apps/orvandiq-server/front_desk.h"
#include "apps/orvandiq-server/listeners.h"
#include "apps/orvandiq-server/node.h"
#include "apps/orvandiq-server/node_launcher.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/server_folder.h"
#include "apps/orvandiq-server/server_user.h"
#include "platform/pc/journal.h"

namespace server {

int Serve(const ServerOptions& options) {
  std::string error;
  const auto cannotStart = [&] {
    std::cerr << "orvandiq-server: " << error << "\n";
    return 1;
  };
  // First what may need root: the ports, and the descriptor ceiling.  Then,
  // before a file of the folder is read, the user the server runs as.
  std::vector<Listener> listeners;
  if (!OpenListeners(options, listeners, error)) return cannotStart();
  const std::string descriptorNote = RaiseDescriptorLimit(options.nodes, options.logins);
  if (!options.user.empty() && !BecomeUser(options.user, error)) return cannotStart();
  if (!options.logFile.empty() && !platform::OpenJournalFile(options.logFile, error)) return cannotStart();
  if (!descriptorNote.empty()) platform::JournalLine(descriptorNote);
  NodeSettings settings;
  SshEndpoint ssh;
  if (!PrepareSettings(options, settings, error) || !PrepareSsh(options, settings, ssh, error)) return cannotStart();
  const NodeFiles files{settings.folder + "/" + settings.questionFile,
                        settings.limitsFile.empty() ? "" : settings.folder + "/" + settings.limitsFile,
                        settings.bulletinFolder, settings.bulletinName, settings.folder + "/nodes"};
  if (!PrepareNodeSandbox(files, settings.folder, settings.sandbox, error)) return cannotStart();
  JournalSafeguards(settings);
  // Forked before a caller is taken (it keeps none of the listeners): its
  // pages are the ones every node starts from.
  LeaveHeapRoomForNodes();
  auto launcher = NodeLauncher::Start(settings, error);
  if (!launcher) return cannotStart();
  const std::string fingerprint =
      ssh.key ? std::string(platform::SshHostKey::kType) + " " + ssh.key->Fingerprint() : "";
  FrontDesk desk(options, std::move(launcher), std::move(listeners), fingerprint);
  return desk.Run(settings.folder);
}

}  // namespace server
