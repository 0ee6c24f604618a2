#include "dos/dos_error.h"

namespace {

DosError last_error{0, nullptr};

}  // namespace

int dos_extended_error() { return last_error.code; }
const char* dos_error_reason() { return last_error.code == DOS_ERROR_REASON ? last_error.reason : nullptr; }
void dos_clear_error() { last_error = {0, nullptr}; }

bool dos_fail(int code) {
  last_error = {code, nullptr};
  return false;
}

bool dos_refuse(const char* reason) {
  last_error = {DOS_ERROR_REASON, reason};
  return false;
}

DosError dos_last_error() { return last_error; }
void dos_restore_error(const DosError& error) { last_error = error; }
