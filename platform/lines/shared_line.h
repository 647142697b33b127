// One line offered to several COM ports, for a door that learns which port is
// the caller's only from its drop file.  Every port's modem is plugged into a
// view of the line; the first port whose DTR the door raises claims it, and
// from then on that port has the caller and the others show no carrier.
// Until a claim no view shows carrier and the line's input waits in its own
// buffer, so nothing the caller types goes to a port nobody reads.
#pragma once

#include <memory>
#include <vector>

#include "platform/hw/line.h"
#include "platform/hw/serial_peer.h"

namespace platform {

class SharedLine final : private LineListener {
 public:
  static constexpr int kNoClaim = -1;

  SharedLine(Line& line, int views);
  ~SharedLine() override;
  SharedLine(const SharedLine&) = delete;
  SharedLine& operator=(const SharedLine&) = delete;

  // What port `index`'s modem is plugged into.
  Line& View(int index);
  // Wraps the peer (a modem) of port `index`: its DTR rising claims the line.
  std::unique_ptr<SerialPeer> ClaimOnDtr(int index, SerialPeer& peer);

  int Claimant() const { return claimant_; }
  // The line goes to port `index`, unless another port has it already.
  void Claim(int index);

 private:
  class LineView;
  class DtrWatch;

  void LineChanged() override;

  Line& line_;
  std::vector<std::unique_ptr<LineView>> views_;
  int claimant_ = kNoClaim;
};

}  // namespace platform
