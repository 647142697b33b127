/*
 * Gives out node numbers and finds nodes by number or control descriptor. Add fills nodes_ and the
 * descriptor index together, and Remove clears both before the number returns to the free set.
 */
#include "apps/orvandiq-server/node_table.h"

namespace server {

NodeTable::NodeTable(int nodes) : size_(nodes) {
  for (int n = 1; n <= nodes; ++n) free_.insert(n);
}

int NodeTable::TakeNumber() {
  const int number = *free_.begin();
  free_.erase(free_.begin());
  return number;
}

void NodeTable::GiveBack(int number) {
  // Numbers run from 1 to size_, so with four nodes a 5 is ignored; giving one back twice changes
  // nothing in a set.
  if (number > 0 && number <= size_) free_.insert(number);
}

Node& NodeTable::Add(int number, platform::UniqueFd control) {
  // The descriptor is read here because `control` is moved into the record below.
  numberOfControl_[control.Get()] = number;
  Node& node = nodes_[number];
  node = Node{};
  node.number = number;
  node.control = std::move(control);
  return node;
}

Node* NodeTable::Find(int number) {
  const auto found = nodes_.find(number);
  return found == nodes_.end() ? nullptr : &found->second;
}

Node* NodeTable::ByControl(int fd) {
  const auto found = numberOfControl_.find(fd);
  return found == numberOfControl_.end() ? nullptr : Find(found->second);
}

void NodeTable::Remove(int number) {
  const auto found = nodes_.find(number);
  if (found == nodes_.end()) return;
  numberOfControl_.erase(found->second.control.Get());
  nodes_.erase(found);
  GiveBack(number);
}

int NodeTable::NumberOfTicket(int ticket, bool forget) {
  const auto found = numberOfTicket_.find(ticket);
  if (found == numberOfTicket_.end()) return 0;
  const int number = found->second;
  if (forget) numberOfTicket_.erase(found);
  return number;
}

}  // namespace server
