#include "app/journal_notice.h"

#include <new>
#include <vector>

#include "dos/dos_error.h"
#include "dos/host_directory.h"
#include "dos/journal.h"
#include "screen/text_screen.h"
#include "terminal/term_locale.h"
#include "text/sjis.h"
#include "text/sjis_codec.h"

namespace {

constexpr size_t kRowColumns = 80;

// The journal's own name: its folder is the file's, which the user gave.
std::string shown_name(const std::string& host_path) {
  const size_t slash = host_last_separator(host_path);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  std::string sjis;
  if (utf8_to_sjis(name, &sjis)) return sjis;
  for (char& c : sjis.assign(name)) {
    if (static_cast<uint8_t>(c) >= 0x80) c = '?';
  }
  return sjis;
}

// The text and the journal's name where both fit in the row, else the
// text alone, cut to the row but never inside a character.
std::string fitted(std::string text, const std::string& host_path) {
  const std::string name = host_path.empty() ? std::string() : shown_name(host_path);
  if (!name.empty() && text.size() + 2 + name.size() <= kRowColumns) return text + ": " + name;
  size_t end = 0;
  while (end < text.size()) {
    const size_t width = is_lead_byte(static_cast<uint8_t>(text[end])) ? 2 : 1;
    if (end + width > kRowColumns) break;
    end += width;
  }
  text.resize(end);
  return text;
}

}  // namespace

void begin_journal_notice() {
  take_unremoved_journals();
  dos_clear_error();
}

std::string journal_notice() {
  try {
    const std::vector<std::string> unremoved = take_unremoved_journals();
    if (!unremoved.empty()) {
      return fitted(translated(N_("rolled back, but the journal cannot be removed")), unremoved.front());
    }
    if (dos_extended_error() != DOS_ERROR_JOURNAL) return {};
    const JournalKept& kept = journal_kept();
    return fitted(translated(journal_trouble_text(kept.trouble)), kept.path);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void show_journal_notice() {
  const std::string notice = journal_notice();
  if (!notice.empty()) show_message(notice.c_str());
}
