#include "cli/cli_backup.h"

#include "dos/dos_error.h"
#include "files/dos_file.h"
#include "files/text_stream.h"
#include "text/sjis.h"

std::string backup_name(const std::string& sjis_path) {
  const size_t image_end = sjis_path.find("::");
  if (image_end == std::string::npos) return sjis_path + "~";
  // The last part of the path in the image: its base name, then ".BAK".
  size_t part = image_end + 2;
  for (size_t i = part; i < sjis_path.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis_path[i]);
    if (is_lead_byte(b)) {
      ++i;  // a trail byte of 0x5C is no separator
    } else if (b == '\\' || b == '/' || b == ':') {
      part = i + 1;
    }
  }
  size_t dot = sjis_path.size();
  for (size_t i = part; i < sjis_path.size(); ++i) {
    if (is_lead_byte(static_cast<uint8_t>(sjis_path[i]))) {
      ++i;
    } else if (sjis_path[i] == '.') {
      dot = i;
    }
  }
  return sjis_path.substr(0, dot) + ".BAK";
}

int keep_backup(const CliPath& file) {
  dos_clear_error();
  const int handle = dos_open(file.sjis.c_str(), OpenMode::read);
  if (handle < 0) return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);
  const long size = dos_file_size(handle);
  std::string bytes;
  bool ok = size >= 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = dos_read_exact(handle, bytes.data(), bytes.size());
  }
  dos_close(handle);
  if (!ok) return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);

  const std::string name = backup_name(file.sjis);
  const CliPath backup{in_locale(name), in_locale(name), name, true, false};
  dos_clear_error();
  TextWriter* out = text_create(name.c_str());
  if (!out || !text_write_as_is(out, bytes.data(), bytes.size())) {
    if (out) text_abandon(out);
    return fail(backup, TEXT_BACKUP_FAILED, CLI_WRITE_FAILED);
  }
  if (!text_close(out)) return fail(backup, TEXT_BACKUP_FAILED, CLI_WRITE_FAILED);
  return CLI_OK;
}
