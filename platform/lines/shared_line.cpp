#include "platform/lines/shared_line.h"

namespace platform {

// A port's view: the line itself once the port has claimed it, an empty
// socket otherwise.
class SharedLine::LineView final : public Line {
 public:
  LineView(SharedLine& owner, int index) : owner_(owner), index_(index) {}

  bool Connected() const override { return Mine() && owner_.line_.Connected(); }
  std::size_t Available() const override { return Mine() ? owner_.line_.Available() : 0; }
  std::uint8_t Take() override { return Mine() ? owner_.line_.Take() : 0; }
  bool CanSend() const override { return !Mine() || owner_.line_.CanSend(); }
  void Send(std::uint8_t byte) override {
    if (Mine()) owner_.line_.Send(byte);
  }
  void HangUp() override {
    if (Mine()) owner_.line_.HangUp();
  }
  void Changed() { Notify(); }

 private:
  bool Mine() const { return owner_.claimant_ == index_; }

  SharedLine& owner_;
  int index_;
};

// A modem with the line claim in front of it: everything passes through, and
// DTR rising on this port claims the line.
class SharedLine::DtrWatch final : public SerialPeer {
 public:
  DtrWatch(SharedLine& owner, int index, SerialPeer& peer) : owner_(owner), index_(index), peer_(peer) {}

  void Connect(SerialPort* port) override { peer_.Connect(port); }
  StatusLines Lines() const override { return peer_.Lines(); }
  void ControlLinesChanged(bool dtr, bool rts) override {
    // The modem hears DTR first, then the call comes in: it answers as a
    // modem does when DTR is up and the phone rings.
    peer_.ControlLinesChanged(dtr, rts);
    if (dtr) owner_.Claim(index_);
  }
  void LineSettingsChanged(std::uint32_t bitsPerSecond, std::uint8_t lineControl) override {
    peer_.LineSettingsChanged(bitsPerSecond, lineControl);
  }
  bool ReadyToTransmit() const override { return peer_.ReadyToTransmit(); }
  void Transmit(std::uint8_t byte) override { peer_.Transmit(byte); }
  void ReceiverHasRoom() override { peer_.ReceiverHasRoom(); }

 private:
  SharedLine& owner_;
  int index_;
  SerialPeer& peer_;
};

SharedLine::SharedLine(Line& line, int views) : line_(line) {
  for (int i = 0; i < views; ++i) views_.push_back(std::make_unique<LineView>(*this, i));
  line_.SetListener(this);
}

SharedLine::~SharedLine() { line_.SetListener(nullptr); }

Line& SharedLine::View(int index) { return *views_.at(static_cast<std::size_t>(index)); }

std::unique_ptr<SerialPeer> SharedLine::ClaimOnDtr(int index, SerialPeer& peer) {
  return std::make_unique<DtrWatch>(*this, index, peer);
}

void SharedLine::Claim(int index) {
  if (claimant_ != kNoClaim || index < 0 || index >= static_cast<int>(views_.size())) return;
  claimant_ = index;
  views_[static_cast<std::size_t>(index)]->Changed();
}

void SharedLine::LineChanged() {
  if (claimant_ != kNoClaim) views_[static_cast<std::size_t>(claimant_)]->Changed();
}

}  // namespace platform
