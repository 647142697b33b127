/*
 * Pairs each polled descriptor with its owner by shared index.
 */
#include "platform/hw/event_source.h"

namespace platform {

void PollSet::Watch(int fd, short events, EventSource* owner) {
  fds_.push_back(pollfd{fd, events, 0});
  owners_.push_back(owner);
}

void PollSet::Clear() {
  // Clearing keeps the vectors' capacity.
  fds_.clear();
  owners_.clear();
}

}  // namespace platform
