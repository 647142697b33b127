/*
 * Checks how four ports share one caller's line, using a line held in memory and modems that write
 * down what they are told. Control signals go in through the peers that ClaimOnDtr returned, which
 * settle the claim and pass the signals on to the modem, while bytes and hang-ups go through a
 * port's View. All four modems write to one log, so a test can compare the order of events across
 * ports.
 */
#include "platform/lines/shared_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using platform::Line;
using platform::SerialPeer;
using platform::SharedLine;

struct MemoryLine : Line {
  bool connected = true;
  std::deque<std::uint8_t> input;
  std::string output;
  int hangUps = 0;
  bool Connected() const override { return connected; }
  std::size_t Available() const override { return input.size(); }
  // Check Available() first: front() on an empty deque is undefined.
  std::uint8_t Take() override {
    const std::uint8_t b = input.front();
    input.pop_front();
    return b;
  }
  bool CanSend() const override { return true; }
  void Send(std::uint8_t b) override { output.push_back(static_cast<char>(b)); }
  void HangUp() override {
    ++hangUps;
    connected = false;
  }
  // Editing input or connected tells nobody, so a test changes them and then calls this to make
  // the listener look again.
  void Change() { Notify(); }
};

// A modem as far as the claim is concerned: it records the order of events.
struct Modem : SerialPeer, platform::LineListener {
  explicit Modem(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  std::vector<std::string>& log;
  std::string name;
  Line* line = nullptr;
  void Connect(platform::SerialPort*) override {}
  StatusLines Lines() const override { return {}; }
  void ControlLinesChanged(bool dtr, bool) override { log.push_back(name + (dtr ? " DTR up" : " DTR down")); }
  bool ReadyToTransmit() const override { return true; }
  void Transmit(std::uint8_t) override {}
  void ReceiverHasRoom() override {}
  // Asks the port's own view, so the entry shows the carrier as that port sees it. The pointer
  // must be set before the first notification.
  void LineChanged() override { log.push_back(name + (line->Connected() ? " carrier" : " no carrier")); }
};

class OneLineForFourPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      modems.push_back(std::make_unique<Modem>(log, "COM" + std::to_string(i + 1)));
      modems[i]->line = &shared.View(i);
      shared.View(i).SetListener(modems[i].get());
      peers.push_back(shared.ClaimOnDtr(i, *modems[i]));
    }
  }
  // Declaration order matters: shared is built on line, and peers, declared last, are destroyed
  // before the modems they were given by reference.
  MemoryLine line;
  SharedLine shared{line, 4};
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Modem>> modems;
  std::vector<std::unique_ptr<SerialPeer>> peers;
};

TEST_F(OneLineForFourPorts, NoPortHasTheCallerUntilTheDoorRaisesDtr) {
  line.input = {'h', 'i'};
  line.Change();
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(shared.View(i).Connected());
    EXPECT_EQ(shared.View(i).Available(), 0u) << "typed keys wait for the caller's port";
  }
  EXPECT_TRUE(log.empty());
  peers[1]->ControlLinesChanged(false, true);  // RTS alone claims nothing
  EXPECT_EQ(shared.Claimant(), SharedLine::kNoClaim);
}

TEST_F(OneLineForFourPorts, TheFirstPortToRaiseDtrGetsTheCallerAndKeepsIt) {
  line.input = {'y'};
  peers[2]->ControlLinesChanged(true, true);
  EXPECT_EQ(shared.Claimant(), 2);
  // The line never called Change() here, so the carrier entry comes from the claim itself.
  EXPECT_EQ(log, (std::vector<std::string>{"COM3 DTR up", "COM3 carrier"})) << "DTR first, then the call comes in";
  ASSERT_EQ(shared.View(2).Available(), 1u);
  EXPECT_EQ(shared.View(2).Take(), 'y');

  peers[0]->ControlLinesChanged(true, true);
  EXPECT_EQ(shared.Claimant(), 2);
  EXPECT_FALSE(shared.View(0).Connected());
  shared.View(0).Send('x');
  shared.View(0).HangUp();
  EXPECT_EQ(line.output, "");
  EXPECT_EQ(line.hangUps, 0) << "another port's DTR drop must not hang up the caller";
  EXPECT_TRUE(shared.View(0).CanSend()) << "output to an empty port never stalls";

  // An output of exactly "Q" also proves that the 'x' from port 0 was dropped, not held back for
  // later.
  shared.View(2).Send('Q');
  EXPECT_EQ(line.output, "Q");
  log.clear();
  line.connected = false;
  line.Change();
  EXPECT_EQ(log, (std::vector<std::string>{"COM3 no carrier"})) << "only the caller's port hears of it";
  shared.View(2).HangUp();
  EXPECT_EQ(line.hangUps, 1);
}

}  // namespace
