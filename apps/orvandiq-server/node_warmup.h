// What every node needs, made ready before a caller waits for it.
//
// A node's first moments after its caller arrives would otherwise go on
// the work of a process that has just been forked: the page tables of the
// program's code and constants are not copied by a fork, so each page of
// code the node runs for the first time is a page fault; and the first look
// at the local time reads and parses the time zone file.  These are done
// ahead -- the time zone once, in the zygote, the page tables in each spare
// while it waits -- so that between its caller's hand-shake and the first
// byte of the banner a node runs the door, not the kernel's fault handler.
// (Its stack and heap are left alone: pages written ahead would be pages
// every node holds, used or not.)
#pragma once

namespace server {

// In the zygote, once: what every node would otherwise do on its own.
void WarmUpZygote();
// In a spare, before it waits: the page tables of what every node runs.
void WarmUpSpare();

}  // namespace server
