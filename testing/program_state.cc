#include "testing/program_state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/main_menu.h"
#include "cli/cli_output.h"
#include "cli/cli_show.h"
#include "custom/custom_data.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/journal.h"
#include "image/image_file.h"
#include "editing/color_screen.h"
#include "editing/key_screen.h"
#include "editing/mode_screen.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/test_seams.h"
#include "screen/text_screen.h"

// Every variable of the program that can change is named here: reset, or
// left with the reason why. scripts/check-globals fails on one that is not.

namespace {

// The screens' rows keep their choices from one visit to the next, and the
// command line sets its locale; these are as the program starts, taken
// before any test runs.
const auto kModeRowsAtStart = std::to_array(mode_rows);
const auto kColorRowsAtStart = std::to_array(color_rows);
const LocaleText kCliLocaleAtStart = cli_locale;

}  // namespace

void reset_program_state() {
  // text_area, attr_area. generation only ever grows, so that a picture
  // drawn before the reset is never taken for the screen after it.
  vram_reset();
  // out_row, out_col, cur_attr, pending_lead.
  reset_text_screen();

  reset_defaults();  // custom_data
  discard_note();
  unsaved_changes = 0;
  saved_lines = 0;
  system_file_path[0] = '\0';
  data_file_path[0] = '\0';

  std::copy(kModeRowsAtStart.begin(), kModeRowsAtStart.end(), mode_rows);
  std::copy(kColorRowsAtStart.begin(), kColorRowsAtStart.end(), color_rows);
  std::memset(working_keys, 0, sizeof working_keys);
  std::memset(base_key_usage, 0, sizeof base_key_usage);

  std::memset(token_buffer, 0, sizeof token_buffer);
  error_count = 0;
  first_error_line = 0;
  data_fault_observer = nullptr;

  cli_locale = kCliLocaleAtStart;
  shown_any = false;
  dos_clear_error();  // last_error
  clear_image_failure();  // failure, failure_where, failure_where_reason
  allow_writing_while_open(false);  // writing_while_open_allowed
  allow_in_place_with_links(false);  // in_place_with_links
  forget_settled_journals();  // settled, settled_untold, kept_journal
  // in_session, session_will_write, session_images, session_folders,
  // session_identities, and the host files' remembering_busy and busy_files.
  // image_writes only ever grows, so that a volume read before a write is
  // never taken for the volume after it.
  end_image_session();
  prefer_exact_host_paths(false);  // exact_first
  clear_output_error();  // output_error

  // Left alone:
  // - made afresh from custom_data each time its screen opens, before it is
  //   read: the colour screen's mode_indicator and guide_shown; saved_info,
  //   taken by set_raw_mode(true) before set_raw_mode(false) gives it back;
  //   listed_name, listed_any and listed_json, set by a check before it
  //   reads the file;
  //   faulty_name, set by load_source before it reads a data file;
  //   held_faults, held_faults_dropped and held_faults_list, set by
  //   hold_faults before each read that holds faulty lines back;
  //   file_to_read, which the menu clears as it reads the file;
  //   the system commands' driver_path, set from the prompt before it is
  //   read; the reader's note_sections, note_limit, note_over_limit and
  //   note_span, set as each read begins, and note_spans_wanted, set for
  //   one read and false again after it;
  //   the journal's chunk_old, chunk_new, chunk_file and chunk_out, filled
  //   before each use.
  // - put back by the test double that replaced them, when it ends: the
  //   machine's installed, the file system's installed (host is the one it
  //   falls back on); screen_save_alloc, undo_copy_alloc, note_block_realloc
  //   (testing/short_heap.h).
  // - the process's, not the program's, and empty between two calls: a
  //   write's writing, write_handles, mask_before_writing and
  //   xfsz_before_writing; the image files' open_files, every one of them
  //   closed by the caller that opened it, and next_handle, which only
  //   numbers them; the streams a command read, held_streams, with
  //   stream_handles, each closed by its opener, and their next_handle; the terminal's g_tty, g_pipe, g_start,
  //   g_start_saved, g_handle_start, g_handle_saved, g_old_actions,
  //   g_signal_stack, g_leave, g_leave_length, g_left, g_restored,
  //   g_continued and g_winched, which restore it however the program ends;
  //   open_terminal_machine::opened, the one terminal of the process.
  // - what this machine offers, the same at every call: cpu_has_avx2::has,
  //   sjis_scan_has_avx2::has
  //   and the converters term_iconv_euc_to_unicode::cd,
  //   term_iconv_from_unicode::sjis and term_iconv_from_unicode::euc, and
  //   the caches encoder::sjis and encoder::euc;
  //   direct_table::table and encode_table::table, the codec's lookups made
  //   once from the kept tables;
  //   translating, whether the catalogue of the locale chosen at start is
  //   used, decided once as the program starts.
}
