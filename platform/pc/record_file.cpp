/*
 * Reads fixed-size records through DOS file handles, keeping the handle and record size in a
 * RecordFile. A successful open must come first, since the other calls test the handle for
 * kClosed.
 */
#include "platform/pc/record_file.h"

#include "platform/pc/dos.h"

namespace platform {

namespace {

constexpr std::uint16_t kClosed = 0xFFFF;

}  // namespace

std::uint16_t OpenRecordFile(RecordFile& file, std::string_view path, std::uint16_t recordSize, std::uint8_t openMode) {
  // Reusing an open RecordFile closes its old handle first; if the new open then fails, the file
  // stays closed.
  if (file.handle != kClosed) CloseRecordFile(file);
  std::uint16_t handle = kClosed;
  const std::uint16_t error = dos::Open(path, openMode, handle);
  if (error != 0) return error;
  file.handle = handle;
  file.recordSize = recordSize;
  return 0;
}

std::uint16_t RecordFileSize(RecordFile& file, std::int32_t& records) {
  if (file.handle == kClosed || file.recordSize == 0) return io_error::kFileNotOpen;
  std::uint32_t here = 0;
  std::uint32_t end = 0;
  // Origins 1, 2 and 0 mean current position, end and start: the position is saved, the end
  // measured, the position restored.
  if (std::uint16_t e = dos::Seek(file.handle, 0, 1, here); e != 0) return e;
  if (std::uint16_t e = dos::Seek(file.handle, 0, 2, end); e != 0) return e;
  if (std::uint16_t e = dos::Seek(file.handle, static_cast<std::int32_t>(here), 0, here); e != 0) return e;
  // Division drops a partial last record: 1000 bytes in records of 128 count as 7.
  records = static_cast<std::int32_t>(end / file.recordSize);
  return 0;
}

std::uint16_t SeekRecord(RecordFile& file, std::int32_t record) {
  if (file.handle == kClosed) return io_error::kFileNotOpen;
  std::uint32_t position = 0;
  // Records count from 0, so record 3 of size 128 starts at byte 384.
  return dos::Seek(file.handle, record * static_cast<std::int32_t>(file.recordSize), 0, position);
}

std::uint16_t ReadRecord(RecordFile& file, void* buffer) {
  if (file.handle == kClosed) return io_error::kFileNotOpen;
  std::uint16_t done = 0;
  if (std::uint16_t e = dos::Read(file.handle, buffer, file.recordSize, done); e != 0) return e;
  return done == file.recordSize ? 0 : io_error::kDiskRead;
}

std::uint16_t CloseRecordFile(RecordFile& file) {
  if (file.handle == kClosed) return io_error::kFileNotOpen;
  const std::uint16_t error = dos::Close(file.handle);
  file.handle = kClosed;
  return error;
}

}  // namespace platform
