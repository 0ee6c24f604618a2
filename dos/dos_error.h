// Why the last file service failed, as MS-DOS's extended error told it: the
// host's errno of the failing call, or one of the codes below for a refusal
// of our own. 0 when nothing failed since dos_clear_error, or when the file
// simply ended before what was wanted.
//
// This is the one way the file services and the disk images say why: a
// call returns a status that says it failed (false, -1, a layer's own
// code), and the reason stays here for the message that follows. Where a
// pure function returns its reason instead, it is the same kind of text,
// through a const char** beside its status (with_reason below).
#ifndef KANATUNE_DOS_DOS_ERROR_H_
#define KANATUNE_DOS_DOS_ERROR_H_

constexpr int DOS_ERROR_NOT_A_FILE = -1;  // a directory, device or FIFO where a file was wanted
constexpr int DOS_ERROR_READ_ONLY = -2;   // no write permission bit: never written
constexpr int DOS_ERROR_REASON = -3;      // a refusal of our own, with its text: dos_error_reason()
constexpr int DOS_ERROR_BUSY = -4;        // another process held the file's lock too long
constexpr int DOS_ERROR_JOURNAL = -5;     // a journal of the file is kept: journal_kept() says why
constexpr int DOS_ERROR_LINKS = -6;       // other names (hard links) and no journal mark: not written in place

// Marks a reason in English for the message catalogue: the command line
// gives it in the user's language.
#ifndef N_
#define N_(text) text
#endif

int dos_extended_error();
// The text of a refusal of our own (DOS_ERROR_REASON), else nullptr.
const char* dos_error_reason();
void dos_clear_error();
// Keeps code (an errno, or one of the codes above) as the reason; false,
// for the failing call to return.
bool dos_fail(int code);
// Keeps a refusal of our own, its reason a text that lives as long as the
// program (marked with N_); false.
bool dos_refuse(const char* reason);

// A failure kept, to be put back after a look that may fail of its own.
struct DosError {
  int code;
  const char* reason;
};
DosError dos_last_error();
void dos_restore_error(const DosError& error);

// A status and its reason, for a function that returns both:
// return with_reason(reason, FatCheck::damaged, N_("a cluster chain loops"));
template <typename Status>
Status with_reason(const char** reason, Status status, const char* why) {
  *reason = why;
  return status;
}

#endif  // KANATUNE_DOS_DOS_ERROR_H_
