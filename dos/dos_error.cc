#include "dos/dos_error.h"

namespace {

int last_error = 0;

}  // namespace

int dos_extended_error() { return last_error; }
void dos_clear_error() { last_error = 0; }
void dos_set_error(int code) { last_error = code; }
