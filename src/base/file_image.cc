/*
 * Loads the first bytes of a file, by mapping where possible and by reading otherwise. An image
 * holds its bytes either in a mapping, which it owns and must unmap, or in a buffer; a null
 * mapping_ means the buffer counts. Moving hands the mapping over, so that it is unmapped once.
 */
#include "base/file_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/arch.h"
#include "base/failure.h"
#include "base/format.h"

namespace ulvas {
namespace {

// Closes the descriptor on every path out of of_file.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileImage::FileImage(FileImage&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      buffer_(std::move(other.buffer_)) {}

FileImage& FileImage::operator=(FileImage&& other) noexcept {
  if (this != &other) {
    // The old mapping has to go first, as the next line overwrites the only pointer to it.
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

FileImage::~FileImage() { release(); }

void FileImage::release() {
  if (mapping_) munmap(mapping_, mapped_size_);
  mapping_ = nullptr;
  mapped_size_ = 0;
}

FileImage FileImage::of_file(std::string_view path, int64_t size) {
  Descriptor file{::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail_sys(path, errno);
  FileImage image;
  // The file has been opened by now, so a missing file fails even for size 0; a mapping of length
  // 0 would be refused.
  if (size <= 0) return image;
  struct stat st;
  // Only a regular file that still has the bytes is mapped: touching a
  // mapped page past the end of the file would end the program.
  if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= size) {
    // The mapping outlives the descriptor, which is closed on return.
    void* mapping = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapping != MAP_FAILED) {
      image.mapping_ = mapping;
      image.mapped_size_ = static_cast<size_t>(size);
      return image;
    }
  }
  image.buffer_.resize(static_cast<size_t>(size));
  size_t done = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until the buffer is full.
  while (done < image.buffer_.size()) {
    const ssize_t n = ::read(file.fd, image.buffer_.data() + done, image.buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_sys(path, errno);
    if (n == 0) fail(format("read %d of %d bytes from [%s]", done, size, path));
    done += static_cast<size_t>(n);
  }
  return image;
}

}  // namespace ulvas
