/*
 * Keeps the ring as a head index and a count and derives the tail from both, so a full ring and an
 * empty one stay distinct.
 */
#include "net/bytes/byte_ring.h"

#include <algorithm>

namespace net {

void ByteRing::Put(std::uint8_t byte) {
  if (Room() == 0) return;
  bytes_[Tail()] = byte;
  ++size_;
}

std::uint8_t ByteRing::Take() {
  const std::uint8_t byte = bytes_[head_];
  head_ = (head_ + 1) % bytes_.size();
  --size_;
  return byte;
}

const std::uint8_t* ByteRing::ReadSpan(std::size_t& length) const {
  length = std::min(size_, bytes_.size() - head_);
  return bytes_.data() + head_;
}

void ByteRing::Consume(std::size_t length) {
  length = std::min(length, size_);
  head_ = (head_ + length) % bytes_.size();
  size_ -= length;
  if (size_ == 0) head_ = 0;  // the next read gets the whole ring in one piece
}

std::uint8_t* ByteRing::WriteSpan(std::size_t& length) {
  if (size_ == 0) head_ = 0;
  const std::size_t tail = Tail();
  if (size_ == bytes_.size()) {
    length = 0;
  } else {
    // With 8 bytes, head 2 and size 3, the tail is 5 and 8 - 5 = 3 bytes are free in one piece;
    // with head 6 and size 4, the tail wraps to 2 and the piece is 6 - 2 = 4.
    length = tail >= head_ ? bytes_.size() - tail : head_ - tail;
  }
  return bytes_.data() + tail;
}

void ByteRing::Commit(std::size_t length) { size_ += std::min(length, Room()); }

}  // namespace net
