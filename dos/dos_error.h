// Why the last file service failed, as MS-DOS's extended error told it:
// the host's errno of the failing call, or one of the codes below for a
// refusal of our own. 0 when nothing failed since dos_clear_error, or when
// the file simply ended before what was wanted.
#ifndef KANATUNE_DOS_DOS_ERROR_H_
#define KANATUNE_DOS_DOS_ERROR_H_

constexpr int DOS_ERROR_NOT_A_FILE = -1;  // a directory, device or FIFO where a file was wanted
constexpr int DOS_ERROR_READ_ONLY = -2;   // no write permission bit: never written
constexpr int DOS_ERROR_IMAGE = -3;       // a disk image's own reason: image_failure_reason()
constexpr int DOS_ERROR_BUSY = -4;        // another process held the file's lock too long
constexpr int DOS_ERROR_JOURNAL = -5;     // a journal beside the file cannot be trusted or rolled back

// Marks a reason in English for the message catalogue: the command line
// gives it in the user's language.
#ifndef N_
#define N_(text) text
#endif

int dos_extended_error();
void dos_clear_error();
// Keeps code (an errno, or one of the codes above) as the reason.
void dos_set_error(int code);

#endif  // KANATUNE_DOS_DOS_ERROR_H_
