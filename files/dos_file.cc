#include "files/dos_file.h"

#include <cerrno>
#include <new>
#include <string>

#include "dos/dos_error.h"
#include "dos/dos_stream.h"
#include "image/image_file.h"
#include "image/image_path.h"

namespace {

// Into a file in a disk image the ranges gather and go in together, all
// or nothing, when committed.
bool write_image_ranges(int handle, const WriteRange* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (ranges[i].at > UINT32_MAX || !image_seek(handle, static_cast<uint32_t>(ranges[i].at)) ||
        !image_write(handle, ranges[i].bytes, ranges[i].size)) {
      return false;
    }
  }
  return image_commit(handle);
}

// The host file that holds what path names: its image file for a file in
// an image.
std::string host_file_holding(const char* path) {
  std::string image, inner;
  if (names_file_in_image(path) && split_image_path(path, &image, &inner)) return image;
  return path;
}

}  // namespace

int dos_open(const char* path, OpenMode mode) try {
  errno = 0;
  if (int stream_handle; dos_open_stream(path, &stream_handle)) {
    if (mode == OpenMode::read) return stream_handle;
    dos_stream_close(stream_handle);
    dos_fail(EBADF);
    errno = EBADF;
    return -1;
  }
  if (int image_handle; open_in_image(path, mode, &image_handle)) return image_handle;
  return host_open(path, mode);
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  errno = ENOMEM;
  return -1;
}

bool dos_open_failed_to_read() { return host_open_failed_to_read(); }

bool dos_write_ranges(int handle, const WriteRange* ranges, size_t count) {
  if (dos_is_stream_handle(handle)) return dos_fail(EBADF);
  if (is_image_handle(handle)) return write_image_ranges(handle, ranges, count);
  return host_write_ranges(handle, ranges, count);
}

bool dos_seek(int handle, uint32_t offset) {
  if (dos_is_stream_handle(handle)) return dos_stream_seek(handle, offset);
  return is_image_handle(handle) ? image_seek(handle, offset) : host_seek(handle, offset);
}

long dos_read(int handle, void* buffer, size_t count) {
  if (dos_is_stream_handle(handle)) return dos_stream_read(handle, buffer, count);
  return is_image_handle(handle) ? image_read(handle, buffer, count) : host_read(handle, buffer, count);
}

bool dos_read_exact(int handle, void* buffer, size_t count) {
  const long n = dos_read(handle, buffer, count);
  return n >= 0 && static_cast<size_t>(n) == count;
}

long dos_file_size(int handle) {
  if (dos_is_stream_handle(handle)) return dos_stream_size(handle);
  return is_image_handle(handle) ? image_file_size(handle) : host_file_size(handle); }

bool dos_commit(int handle) {
  if (dos_is_stream_handle(handle)) return true;
  return is_image_handle(handle) ? image_commit(handle) : host_commit(handle); }

bool dos_close(int handle) {
  if (dos_is_stream_handle(handle)) return dos_stream_close(handle);
  return is_image_handle(handle) ? image_close(handle) : host_close(handle); }

bool dos_same_host_file(const char* a, const char* b) try {
  return host_same_file(host_file_holding(a).c_str(), host_file_holding(b).c_str());
} catch (const std::bad_alloc&) {
  return true;  // taken for the same: the caller then keeps to one handle
}
