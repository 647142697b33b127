// What a node tells the server over its control channel: the game's score,
// as the game counts it, before each screen; nothing the server has to
// read off the screen.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node_control.h"
#include "base/records.h"
#include "platform/pc/machine.h"
#include "tests/support/scripted_line.h"

namespace {

struct QuietModem final : platform::LineListener {
  void LineChanged() override {}
};

class NodeControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    GameScore = {};
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    server_ = pair[0];
    control_ = std::make_unique<server::NodeControl>(*machine_, line_, modem_, pair[1]);
    node_ = pair[1];
  }
  void TearDown() override {
    control_.reset();
    close(server_);
    GameScore = {};
  }

  // The score the node reports when the server asks for its screen, and
  // whether the screen came right behind it.
  server::NodeScore AskedScore() {
    EXPECT_TRUE(server::SendMessage(server_, server::message::kScreenAsked));
    control_->OnReady(node_, POLLIN);
    const server::Received score = server::ReceiveMessage(server_);
    const server::Received screen = server::ReceiveMessage(server_);
    EXPECT_EQ(score.type, server::message::kScore);
    EXPECT_EQ(screen.type, server::message::kScreen) << "the screen follows its score";
    server::NodeScore reported{-2, -2};
    if (score.payload.size() == sizeof reported) std::memcpy(&reported, score.payload.data(), sizeof reported);
    return reported;
  }

  std::unique_ptr<platform::Machine> machine_ = platform::Machine::ForTest(".");
  testing_support::ScriptedLine line_;
  QuietModem modem_;
  int server_ = -1;
  int node_ = -1;
  std::unique_ptr<server::NodeControl> control_;
};

TEST_F(NodeControlChannel, ReportsNoScoreBeforeTheGamesFirstQuestion) {
  const server::NodeScore score = AskedScore();
  EXPECT_EQ(score.right, -1);
  EXPECT_EQ(score.wrong, -1);
}

TEST_F(NodeControlChannel, ReportsTheGamesCountsWhateverTheScreenShows) {
  // The screen shows no score at all (a sysop's own label, a screen that has
  // scrolled): the counts are the game's.
  GameScore.inPlay = true;
  GameScore.rightCount = 7;
  GameScore.wrongCount = 3;
  const server::NodeScore score = AskedScore();
  EXPECT_EQ(score.right, 7);
  EXPECT_EQ(score.wrong, 3);
  GameScore.rightCount = 8;
  EXPECT_EQ(AskedScore().right, 8) << "each screen has the score of its moment";
}

}  // namespace
