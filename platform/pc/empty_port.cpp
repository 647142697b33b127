/*
 * Latches the first raised DTR in told_, so dropping and raising it again journals nothing more.
 */
#include "platform/pc/empty_port.h"

#include "platform/pc/journal.h"
#include "platform/pc/visit_journal.h"

namespace platform {

void EmptyPort::ControlLinesChanged(bool dtr, bool) {
  if (!dtr || told_) return;
  told_ = true;
  JournalLine(notice_);
  NoteMissingCaller(why_);
}

}  // namespace platform
