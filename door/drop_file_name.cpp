/*
 * Stores the first of four drop file names that is found, or the first name of the table when none
 * is, so dropFileName is always set.
 */
#include "base/records.h"
#include "door/door.h"
#include "platform/pc/dos.h"

namespace {

constexpr std::string_view kDropFileNames[] = {"BWDOORS.DAT", "BWMAIN.DAT", "BWMESS.DAT", "BWFILE.DAT"};
constexpr std::uint8_t kAnyAttribute = 0x3F;

}  // namespace

void FindDropFile() {
  for (std::string_view name : kDropFileNames) {
    if (platform::dos::FindFirst(name, kAnyAttribute) == 0) {
      CallerInfo.dropFileName.Assign(name);
      return;
    }
  }
  CallerInfo.dropFileName.Assign(kDropFileNames[0]);
}
