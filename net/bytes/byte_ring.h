// A fixed-capacity FIFO of bytes for the lines' send and receive buffers.
// Its memory is taken once; the contiguous spans let a line read into it and
// write out of it with one system call per span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

// Where a producer of bytes puts them (a decoder's data and answers).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(std::uint8_t byte) = 0;
};

class ByteRing final : public ByteSink {
 public:
  explicit ByteRing(std::size_t capacity) : bytes_(capacity) {}

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return bytes_.size(); }
  std::size_t Room() const { return bytes_.size() - size_; }
  bool Empty() const { return size_ == 0; }

  // Appends a byte; a full ring drops it (callers check Room first).
  void Put(std::uint8_t byte) override;
  // The oldest byte; only when not empty.
  std::uint8_t Take();
  void Clear() { head_ = size_ = 0; }

  // The oldest bytes that lie in one piece, and dropping them once written.
  const std::uint8_t* ReadSpan(std::size_t& length) const;
  void Consume(std::size_t length);
  // The free space that lies in one piece after the newest byte, and keeping
  // what was read into it.
  std::uint8_t* WriteSpan(std::size_t& length);
  void Commit(std::size_t length);

 private:
  std::size_t Tail() const { return (head_ + size_) % bytes_.size(); }

  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace net
