// The node launcher's reports, on both ways a caller reaches a node: handed
// by the server itself to a spare the launcher gave it, or, while the server
// holds none, sent to the launcher, which hands it to one of its own.  The
// server journals a node's start and its end from these reports alone, so
// each caller's node -- an SSH caller's by its ticket -- must be reported
// started once, with its pid, and reaped once, whichever way it went.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node_launcher.h"
#include "apps/orvandiq-server/node_request.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/server_folder.h"
#include "apps/orvandiq-server/server_options.h"
#include "tests/server_test_support.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace {

using server::CallerKind;
using testing_support::TempDir;

struct Way {
  const char* name;
  CallerKind kind;
  int node;     // the request's number: an SSH caller's is its ticket
  bool direct;  // handed by the server to a spare of its own
};
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

// What the launcher has said about one node.
struct Reports {
  std::vector<server::NodeStarted> started;
  std::vector<server::NodeReaped> reaped;
};

// A server's folder, its settings and sandbox made as the server makes them.
class NodeLauncherReports : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    folder_.Write("BWORVAND.DAT", testing_support::QuestionsAllRightIsOne(30));
    server::ServerOptions options;
    options.folder = folder_.path();
    options.ssh = server::ListenerChoice{};
    std::string error;
    ASSERT_TRUE(server::PrepareSettings(options, settings_, error)) << error;
    ASSERT_TRUE(server::PrepareSsh(options, settings_, ssh_, error)) << error;
    const server::NodeFiles files{settings_.folder + "/" + settings_.questionFile, "", settings_.bulletinFolder,
                                  settings_.bulletinName, settings_.folder + "/nodes"};
    ASSERT_TRUE(server::PrepareNodeSandbox(files, settings_.folder, settings_.sandbox, error)) << error;
    launcher_ = server::NodeLauncher::Start(settings_, error);
    ASSERT_TRUE(launcher_) << error;
  }

  // Waits for the launcher's next message; false when none comes in time.
  bool Next(server::Received& got) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    for (;;) {
      got = server::ReceiveMessage(launcher_->fd());
      if (got.result != server::Received::Result::kNone) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd watch{launcher_->fd(), POLLIN, 0};
      poll(&watch, 1, static_cast<int>(left.count()));
    }
  }

  // Reads the launcher's reports about `node` into `reports` until `done`
  // holds; the spares it gives meanwhile are taken (the server's part).
  bool ReadUntil(int node, Reports& reports, bool (*done)(const Reports&)) {
    while (!done(reports)) {
      server::Received got;
      if (!Next(got) || got.result == server::Received::Result::kClosed) return false;
      std::optional<server::NodeReaped> ended;  // a spare handed a caller that died before it became the node
      if (launcher_->TakeSpareWord(got, ended)) {
        if (ended && ended->node == node) reports.reaped.push_back(*ended);
        continue;
      }
      for (int fd : got.fds) close(fd);
      if (got.type == server::message::kStarted && got.payload.size() == sizeof(server::NodeStarted)) {
        server::NodeStarted started;
        std::memcpy(&started, got.payload.data(), sizeof started);
        launcher_->NodeStarted(started);
        if (started.node == node) reports.started.push_back(started);
      } else if (got.type == server::message::kReaped && got.payload.size() == sizeof(server::NodeReaped)) {
        server::NodeReaped reaped;
        std::memcpy(&reaped, got.payload.data(), sizeof reaped);
        if (reaped.node == node) reports.reaped.push_back(reaped);
      }
    }
    return true;
  }

  TempDir folder_;
  server::NodeSettings settings_;
  server::SshEndpoint ssh_;
  std::unique_ptr<server::NodeLauncher> launcher_;
};

TEST_P(NodeLauncherReports, ANodeIsReportedStartedOnceWithItsPidAndReapedOnce) {
  const Way& way = GetParam();
  if (way.direct) {
    // The server's part: it holds a spare once the launcher has given it one.
    // (Without, as here before the first message is read, the caller goes
    // by the launcher.)
    for (;;) {
      server::Received got;
      ASSERT_TRUE(Next(got) && got.result == server::Received::Result::kMessage) << "no spare was given";
      std::optional<server::NodeReaped> ended;
      if (launcher_->TakeSpareWord(got, ended)) break;
      for (int fd : got.fds) close(fd);
    }
  }
  int caller[2];
  int control[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
  server::NodeRequest request{};
  request.node = way.node;
  request.kind = way.kind;
  std::snprintf(request.name, sizeof request.name, "%s", way.kind == CallerKind::kSsh ? "" : "Ada");
  std::snprintf(request.address, sizeof request.address, "127.0.0.1");
  ASSERT_TRUE(launcher_->Launch(request, caller[1], control[1]));
  close(caller[1]);
  close(control[1]);

  Reports reports;
  ASSERT_TRUE(ReadUntil(way.node, reports, [](const Reports& r) { return !r.started.empty(); }))
      << way.name << ": no start was reported";
  // The caller hangs up: the node ends, and is reaped.
  close(caller[0]);
  close(control[0]);
  ASSERT_TRUE(ReadUntil(way.node, reports, [](const Reports& r) { return !r.reaped.empty(); }))
      << way.name << ": no end was reported";
  ASSERT_EQ(reports.started.size(), 1u) << way.name;
  EXPECT_GT(reports.started[0].pid, 0) << way.name;
  EXPECT_NE(reports.started[0].pid, launcher_->pid()) << way.name;
  EXPECT_EQ(reports.reaped.size(), 1u) << way.name;
}

INSTANTIATE_TEST_SUITE_P(
    EachKindBothWays, NodeLauncherReports,
    ::testing::Values(Way{"telnet_direct", CallerKind::kTelnet, 1, true},
                      Way{"telnet_by_launcher", CallerKind::kTelnet, 1, false},
                      Way{"rlogin_direct", CallerKind::kRlogin, 2, true},
                      Way{"rlogin_by_launcher", CallerKind::kRlogin, 2, false},
                      Way{"web_direct", CallerKind::kWeb, 3, true}, Way{"web_by_launcher", CallerKind::kWeb, 3, false},
                      Way{"ssh_ticket_direct", CallerKind::kSsh, server::kFirstSshTicket, true},
                      Way{"ssh_ticket_by_launcher", CallerKind::kSsh, server::kFirstSshTicket - 1, false}),
    [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
