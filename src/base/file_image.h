// The bytes of a whole file kept in memory for as long as they are needed:
// a regular file is mapped read-only (nothing is copied, and only the pages
// that are read are ever touched), anything else is read into a buffer.
// Files this program writes replace the old file by renaming (see
// open_replacing_file), so a mapping keeps seeing the bytes it was made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvas {

class FileImage {
 public:
  FileImage() = default;
  // An image of bytes already in memory (kept in a buffer of its own).
  explicit FileImage(std::string bytes) : buffer_(std::move(bytes)) {}
  FileImage(FileImage&& other) noexcept;
  FileImage& operator=(FileImage&& other) noexcept;
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;
  ~FileImage();

  // The first `size` bytes of the file (its size as examined by the
  // caller): mapped when it is a regular file that can be mapped,
  // otherwise read with one read of that size. Fails with Sys_error when
  // the file cannot be opened, and with the short read when it has fewer
  // bytes than `size`.
  static FileImage of_file(std::string_view path, int64_t size);

  std::string_view bytes() const {
    return mapping_ ? std::string_view(static_cast<const char*>(mapping_), mapped_size_)
                    : std::string_view(buffer_);
  }
  size_t size() const { return bytes().size(); }

 private:
  void release();

  void* mapping_ = nullptr;
  size_t mapped_size_ = 0;
  std::string buffer_;
};

}  // namespace ulvas
