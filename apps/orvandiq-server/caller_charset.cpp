#include "apps/orvandiq-server/caller_charset.h"

#include <string>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"
#include "platform/lines/byte_ring.h"

namespace server {

namespace {

// A line wrapped so that its bytes are UTF-8 on the wire and CP437 to the modem.
class Utf8Line final : public platform::Line, public platform::LineListener {
 public:
  explicit Utf8Line(std::unique_ptr<platform::Line> inner) : inner_(std::move(inner)), decoded_(16) {
    inner_->SetListener(this);
  }
  ~Utf8Line() override { inner_->SetListener(nullptr); }

  bool Connected() const override { return inner_->Connected(); }
  std::size_t Available() const override { return decoded_.Size(); }
  std::uint8_t Take() override {
    const std::uint8_t byte = decoded_.Take();
    Pump();
    return byte;
  }
  // One byte may become three: the rest waits here, and nothing more is
  // taken until it has gone, so CTS stays honest.
  bool CanSend() const override { return pending_.empty() && inner_->CanSend(); }
  void Send(std::uint8_t byte) override {
    if (byte < 0x80) {
      pending_.push_back(static_cast<char>(byte));
    } else {
      platform::AppendUtf8(pending_, platform::Cp437ToUnicode(byte));
    }
    Drain();
  }
  void HangUp() override { inner_->HangUp(); }

  void AddWatches(platform::PollSet& set) override { inner_->AddWatches(set); }
  platform::MicroTime NextDeadline() override { return inner_->NextDeadline(); }
  void OnTime(platform::MicroTime now) override { inner_->OnTime(now); }
  void Flush() override { inner_->Flush(); }
  void Finish() override { inner_->Finish(); }

  void LineChanged() override {
    Drain();
    Pump();
    Notify();
  }

 private:
  void Drain() {
    std::size_t sent = 0;
    while (sent < pending_.size() && inner_->CanSend()) inner_->Send(static_cast<std::uint8_t>(pending_[sent++]));
    pending_.erase(0, sent);
    if (!inner_->Connected()) pending_.clear();
  }
  // Decodes what the inner line holds while there is room for it.  A
  // sequence cut short by the start of another character counts as one "?".
  void Pump() {
    while (decoded_.Room() >= 2 && inner_->Available() > 0) {
      const std::uint8_t byte = inner_->Take();
      const bool continuation = byte >= 0x80 && byte < 0xC0;
      if (!held_.empty() && !continuation) {
        decoded_.Put('?');
        held_.clear();
      }
      if (byte < 0x80) {
        decoded_.Put(byte);
        continue;
      }
      if (held_.empty() && continuation) {
        decoded_.Put('?');
        continue;
      }
      held_.push_back(static_cast<char>(byte));
      if (held_.size() < Expected(static_cast<std::uint8_t>(held_[0]))) continue;  // the rest is to come
      std::string_view text(held_);
      const std::optional<char32_t> c = platform::TakeUtf8(text);
      const std::optional<std::uint8_t> cp437 = c ? platform::UnicodeToCp437(*c) : std::nullopt;
      decoded_.Put(cp437 ? *cp437 : '?');
      held_.clear();
    }
  }
  static std::size_t Expected(std::uint8_t lead) {
    if (lead < 0xE0) return 2;
    return lead < 0xF0 ? 3 : 4;
  }

  std::unique_ptr<platform::Line> inner_;
  platform::ByteRing decoded_;
  std::string pending_;
  std::string held_;
};

}  // namespace

std::unique_ptr<platform::Line> WithCharset(std::unique_ptr<platform::Line> line, Charset charset) {
  if (!line || charset == Charset::kCp437) return line;
  return std::make_unique<Utf8Line>(std::move(line));
}

}  // namespace server
