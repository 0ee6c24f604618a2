#include "testing/program_state.h"

#include "custom/custom_data.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/test_seams.h"
#include "screen/text_screen.h"

void reset_program_state() {
  vram_reset();
  reset_text_screen();
  reset_defaults();
  discard_note();
  unsaved_changes = 0;
  system_file_path[0] = '\0';
  data_file_path[0] = '\0';
}
