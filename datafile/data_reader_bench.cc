// Reads a data file whose note holds 64 MB and prints the throughput.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "kanatune-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/BENCH.DAT";
  constexpr size_t kNoteBytes = 64u << 20;
  {
    // Lines of every length up to 510 bytes, so that no line is split.
    std::ofstream out(path, std::ios::binary);
    out << "[KANATUNE 01.01]\r\n\r\n[NOTE]\r\n";
    size_t written = 0;
    for (size_t n = 0; written < kNoteBytes; n = (n + 37) % 511) {
      const std::string line(n, static_cast<char>('a' + n % 26));
      out << line << "\r\n";
      written += n + 1;
    }
    out << "[MODE]\r\n[KEY]\r\n[COLOR]\r\n";
  }
  const auto file_bytes = std::filesystem::file_size(path);

  reset_defaults();
  const auto start = std::chrono::steady_clock::now();
  const int16_t result = read_data_file(path.c_str());
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const size_t note_bytes = custom_data.note.length;
  discard_note();
  std::filesystem::remove_all(dir);

  if (result != DATA_OK || note_bytes < kNoteBytes) {
    std::fprintf(stderr, "read failed: %d, note of %zu bytes\n", result, note_bytes);
    return 1;
  }
  const double mb = static_cast<double>(file_bytes) / (1 << 20);
  std::printf("read_data_file: %.1f MB (note %.1f MB) in %.3f s: %.1f MB/s\n", mb,
              static_cast<double>(note_bytes) / (1 << 20), seconds.count(), mb / seconds.count());
  return 0;
}
