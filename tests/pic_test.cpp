#include "platform/hw/pic8259.h"

#include <gtest/gtest.h>

namespace {

using platform::Bus;
using platform::Pic8259Pair;

constexpr std::uint8_t kReadIrr = 0x0A;
constexpr std::uint8_t kReadIsr = 0x0B;
constexpr std::uint8_t kEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  Bus bus;
  Pic8259Pair pic{bus};

  std::uint8_t Irr(std::uint16_t command) {
    bus.Out(command, kReadIrr);
    return bus.In(command);
  }
  std::uint8_t Isr(std::uint16_t command) {
    bus.Out(command, kReadIsr);
    return bus.In(command);
  }
};

TEST_F(PicTest, StartsAsTheBiosLeavesIt) {
  EXPECT_EQ(bus.In(0x21), 0xB8);  // IRQ 3, 4, 5 and 7 masked
  EXPECT_EQ(bus.In(0xA1), 0xFF);
  EXPECT_FALSE(pic.InterruptPending());
}

TEST_F(PicTest, RisingEdgeLatchesTheRequestAndTheMaskHoldsItBack) {
  pic.SetIrqLevel(4, true);
  EXPECT_EQ(Irr(0x20), 0x10);
  EXPECT_FALSE(pic.InterruptPending());  // masked
  bus.Out(0x21, 0xA8);
  ASSERT_TRUE(pic.InterruptPending());
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
  EXPECT_EQ(Isr(0x20), 0x10);
  EXPECT_EQ(Irr(0x20), 0x00);
  bus.Out(0x20, kEoi);
  EXPECT_EQ(Isr(0x20), 0x00);
  // A line held high gives no second request: the next needs a new edge.
  EXPECT_FALSE(pic.InterruptPending());
  pic.SetIrqLevel(4, false);
  pic.SetIrqLevel(4, true);
  EXPECT_TRUE(pic.InterruptPending());
}

TEST_F(PicTest, RequestThatFallsBeforeAcknowledgeIsGone) {
  bus.Out(0x21, 0x00);
  pic.SetIrqLevel(3, true);
  pic.SetIrqLevel(3, false);
  EXPECT_FALSE(pic.InterruptPending());
  EXPECT_EQ(Irr(0x20), 0x00);
}

TEST_F(PicTest, FixedPriorityAndFullNesting) {
  bus.Out(0x21, 0x00);
  pic.SetIrqLevel(4, true);
  pic.SetIrqLevel(3, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);    // line 3 before line 4
  EXPECT_FALSE(pic.InterruptPending());  // 4 waits while 3 is in service
  pic.SetIrqLevel(1, true);
  ASSERT_TRUE(pic.InterruptPending());  // a higher line gets through
  EXPECT_EQ(pic.Acknowledge(), 0x09);
  EXPECT_EQ(Isr(0x20), 0x0A);
  bus.Out(0x20, kEoi);  // non-specific: the highest in service, line 1
  EXPECT_EQ(Isr(0x20), 0x08);
  bus.Out(0x20, kEoi);
  ASSERT_TRUE(pic.InterruptPending());
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
}

TEST_F(PicTest, SpecificEoiClearsOnlyItsLine) {
  bus.Out(0x21, 0x00);
  pic.SetIrqLevel(4, true);
  pic.Acknowledge();
  pic.SetIrqLevel(1, true);
  pic.Acknowledge();
  bus.Out(0x20, 0x64);  // specific EOI for line 4
  EXPECT_EQ(Isr(0x20), 0x02);
}

TEST_F(PicTest, SlaveLinesGoThroughTheCascadeToVectors70h) {
  bus.Out(0xA1, 0xFB);  // line 10 open on the slave; the master's cascade line is open
  pic.SetIrqLevel(10, true);
  ASSERT_TRUE(pic.InterruptPending());
  EXPECT_EQ(pic.Acknowledge(), 0x72);
  EXPECT_EQ(Isr(0x20), 0x04);
  EXPECT_EQ(Isr(0xA0), 0x04);
  // Master's EOI alone leaves the slave in service: its next request waits.
  bus.Out(0x20, kEoi);
  pic.SetIrqLevel(10, false);
  pic.SetIrqLevel(10, true);
  EXPECT_FALSE(pic.InterruptPending());
  bus.Out(0xA0, kEoi);
  EXPECT_TRUE(pic.InterruptPending());
}

TEST_F(PicTest, MaskedCascadeLineHoldsBackTheSlave) {
  bus.Out(0xA1, 0xFB);
  bus.Out(0x21, 0xBC);  // line 2 masked
  pic.SetIrqLevel(10, true);
  EXPECT_FALSE(pic.InterruptPending());
  EXPECT_EQ(Irr(0xA0), 0x04);
}

TEST_F(PicTest, InitialisationSequenceSetsTheVectorBase) {
  bus.Out(0x20, 0x11);            // ICW1: edge, cascade, ICW4 follows
  bus.Out(0x21, 0x50);            // ICW2
  bus.Out(0x21, 0x04);            // ICW3
  bus.Out(0x21, 0x01);            // ICW4
  EXPECT_EQ(bus.In(0x21), 0x00);  // initialisation clears the mask
  bus.Out(0x21, 0xFE);            // OCW1
  EXPECT_EQ(bus.In(0x21), 0xFE);
  pic.SetIrqLevel(0, true);
  EXPECT_EQ(pic.Acknowledge(), 0x50);
}

}  // namespace
