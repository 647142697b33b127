// orvandiq-server: the door for callers who come by telnet or RLogin, a node
// each, many at once; and the sysop's "status" and "spy" beside it.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "apps/orvandiq-server/door_server.h"
#include "apps/orvandiq-server/server_options.h"
#include "apps/orvandiq-server/sysop_tools.h"
#include "platform/pc/journal.h"

int main(int argc, char** argv) {
  const std::string program = "orvandiq-server";
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  server::ServerOptions options;
  std::string error;
  if (!server::ParseServerOptions(arguments, options, error)) {
    std::cerr << program << ": " << error << "\n"
              << "Try '" << program << " --help'.\n";
    return 2;
  }
  switch (options.command) {
    case server::ServerOptions::Command::kHelp:
      std::cout << server::ServerUsage(program);
      return 0;
    case server::ServerOptions::Command::kVersion:
      std::cout << program << " (Orvandiq) " ORVANDIQ_VERSION "\n";
      return 0;
    case server::ServerOptions::Command::kStatus:
      return server::RunStatus(options);
    case server::ServerOptions::Command::kSpy:
      return server::RunSpy(options);
    case server::ServerOptions::Command::kServe:
      break;
  }
  // Every symbol of the program and its libraries is bound before the first
  // node is forked: the server runs itself once more with LD_BIND_NOW, so no
  // node looks a symbol up (and writes the tables it keeps them in) while its
  // caller waits for the banner.
  // The program is run again under its own path, so that it keeps its name
  // in ps and the journal (/proc/self/exe would name it "exe").
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (!std::getenv("LD_BIND_NOW") && length > 0 && setenv("LD_BIND_NOW", "1", 1) == 0) {
    self[length] = '\0';
    execv(self, argv);
  }
  platform::SetJournalName(program);
  return server::Serve(options);
}
