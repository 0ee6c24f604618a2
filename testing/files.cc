#include "testing/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A path given in UTF-8, as the host takes it (on Windows, UTF-16).
std::filesystem::path host(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string read_file(const std::string& path_text) {
  const std::filesystem::path path = host(path_text);
  // At once: byte by byte takes long for a file of many megabytes. Only
  // a regular file tells its size by its end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(host(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}
