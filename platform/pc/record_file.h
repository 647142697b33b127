// A file of fixed-size records, as the door's runtime offers it: open with the
// current open mode, size in whole records, position on a record, read one.
// Results are run-time I/O error numbers, 0 for success: DOS error codes from
// the open, 100 for a read that finds less than a whole record, 103 for a file
// that is not open.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

namespace io_error {
inline constexpr std::uint16_t kDiskRead = 100;
inline constexpr std::uint16_t kFileNotOpen = 103;
}  // namespace io_error

struct RecordFile {
  std::uint16_t handle = 0xFFFF;
  std::uint16_t recordSize = 0;
};

std::uint16_t OpenRecordFile(RecordFile& file, std::string_view path, std::uint16_t recordSize, std::uint8_t openMode);
std::uint16_t RecordFileSize(RecordFile& file, std::int32_t& records);
std::uint16_t SeekRecord(RecordFile& file, std::int32_t record);
std::uint16_t ReadRecord(RecordFile& file, void* buffer);
std::uint16_t CloseRecordFile(RecordFile& file);

}  // namespace platform
