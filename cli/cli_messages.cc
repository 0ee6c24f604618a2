#include "cli/cli_messages.h"

#include "terminal/term_locale.h"

// The texts are English here and translated through the message catalogue
// (po/ja.po); N_ marks them for xgettext where they stand in a table.
#define N_(text) text

namespace {

constexpr const char* kTexts[TEXT_COUNT] = {
    N_("cannot open the file"),
    N_("cannot open the driver file"),
    N_("cannot open the data file"),
    N_("not a KANATUNE data file"),
    N_("neither a driver of a known build nor a KANATUNE data file"),
    N_("reading failed"),
    N_("writing failed"),
    N_("more than 32 base keys are in use; nothing was written"),
    N_("the data file exists already; give --force to replace it"),
    N_("the path holds characters that Shift-JIS lacks"),
    N_("standard output"),
    N_("standard input"),
    N_("- (standard input or output) may be given once in a command"),
    N_("the file has errors (count=%d, first line=%d); they were skipped"),
    N_("the file has errors (count=%d, first line=%d)"),
    N_("the file has unknown sections"),
    N_("unknown command: "),
    N_("unknown option: "),
    N_("no command given"),
    N_("%s: wrong number of arguments"),
    N_("(see kanatune --help)"),
    N_("Usage: kanatune\n"
       "       kanatune FILE\n"
       "       kanatune show [--json] FILE...\n"
       "       kanatune get [--json] FILE NAME...\n"
       "       kanatune set [OPTION]... FILE NAME=VALUE...\n"
       "       kanatune set [OPTION]... FILE... -- NAME=VALUE...\n"
       "       kanatune convert [-f|--force] [OPTION]... SRC DST...\n"
       "       kanatune check [--json] DATAFILE...\n"
       "       kanatune diff [-q|--brief] [--json] FILE1 FILE2\n"
       "       kanatune --help | --version\n"
       "\n"
       "Without arguments, kanatune customizes on the full screen; given a FILE\n"
       "(a driver, a data file or a disk image) and no command, with FILE read.\n"
       "\n"
       "  show FILE...     print what FILE (a driver or a data file) holds\n"
       "    --json         as one JSON object (UTF-8) a line, one per file\n"
       "  get FILE NAME... print fields of FILE, one a line, as show prints them\n"
       "  set FILE NAME=VALUE...\n"
       "                   change fields of FILE in place, all or nothing; a key\n"
       "                   only as the key picker allows it\n"
       "  convert SRC DST...\n"
       "                   write the customization of SRC into each DST: a driver of\n"
       "                   a known build is patched in place, otherwise DST is\n"
       "                   written as a data file\n"
       "    -f, --force    replace DST when it is a data file already\n"
       "  NAME is a name as show prints it (入力文字幅, 辞書切替, 入力文字) or\n"
       "  mode.N, key.NN, color.N; VALUE as show prints it (半角; ^D, @F6, &XFER,\n"
       "  CTRL+D, SHIFT+F6, GRPH+XFER, NONE; 赤 反転 下線).\n"
       "  Options of set and convert:\n"
       "    -n, --dry-run  print what would change, as diff does, and write nothing\n"
       "    --backup       keep the old file first: NAME~ beside it, or NAME.BAK\n"
       "                   beside it in a disk image\n"
       "    -v, --verbose  name each file written on standard error\n"
       "    --lenient      read a data file with faulty lines as the menu does, the\n"
       "                   lines skipped (without it nothing is written from it)\n"
       "    --json         one JSON object a line per file with its exit status\n"
       "    --while-open   write into a disk image that another program has open\n"
       "    --in-place-with-links\n"
       "                   write a file of several names in place where its file\n"
       "                   system keeps no journal mark\n"
       "  check DATAFILE...\n"
       "                   list every faulty line of a data file with its number\n"
       "  diff FILE1 FILE2 print what differs between the customizations of two files\n"
       "    -q, --brief    say only whether they differ\n"
       "  --json (check, diff) one JSON object a line: each faulty line; the changes\n"
       "  A FILE of - is standard input; a DST of - is standard output. A data\n"
       "  file may be Shift-JIS or UTF-8; it is written in Shift-JIS.\n"
       "  -h, --help       print this help\n"
       "  -V, --version    print the versions of the program and its data files\n"
       "\n"
       "A FILE may be IMAGE::PATH, a file inside a PC-98 disk image\n"
       "(DISK.HDI::A:\\DOS\\NECAIK1.DRV); show IMAGE lists what the image holds.\n"
       "\n"
       "Exit status (with several files, the highest):\n"
       "  0  success (check: no faulty line; diff, --dry-run: no difference)\n"
       "  1  check: the data file has faulty lines; diff, --dry-run: there are\n"
       "     differences\n"
       "  2  usage error\n"
       "  3  a file does not exist or cannot be opened\n"
       "  4  a file is neither a driver of a known build nor a data file\n"
       "  5  reading failed\n"
       "  6  writing failed (also: the image is open in another program)\n"
       "  7  DST is a data file already and --force was not given\n"
       "  8  the full screen cannot start (no terminal, TERM=dumb, ...)\n"
       "  9  a change was refused (a key against the key picker's rules, a data\n"
       "     file with faulty lines without --lenient)\n"),
    N_("data files: writes %s, reads files that begin with %s\n"),
    N_("not a regular file"),
    N_("the file is read-only"),
    N_("too short for %s"),
    N_("Distributed under the MIT License; see the file LICENSE.\n"),
    N_("the image is open in another program (--while-open writes all the same)"),
    N_("the image holds no driver of a known build"),
    N_("the image holds several drivers; name one as IMAGE::PATH"),
    N_("not a driver of a known build"),
    N_("another program kept the file busy for 2 seconds"),
    N_("a journal of an unfinished write beside the file cannot be trusted or rolled back"),
    N_("the image's CONFIG.SYS files load different drivers; name one as IMAGE::PATH"),
    N_("written, but no CONFIG.SYS in the image loads this driver"),
    N_("written"),
    N_("a change was refused; nothing was written"),
    N_("the file has errors (count=%d, first line=%d); nothing was written (--lenient skips them)"),
    N_("it holds characters that Shift-JIS lacks"),
    N_("read as UTF-8"),
    N_("the backup cannot be written; nothing was written"),
};

constexpr const char* kFaults[] = {
    "",
    N_("no item name"),
    N_("unknown item name"),
    N_("no value (is the \"=\" missing?)"),
    N_("unknown setting value"),
    N_("no key name after the modifier"),
    N_("unknown key name"),
    N_("unknown color name"),
    N_("a word other than reverse or underline after the color (the color is still set)"),
    N_("extra text after the value (the value is still set)"),
    N_("unknown section (the lines up to the next section are ignored)"),
};
static_assert(sizeof kFaults / sizeof kFaults[0] == FAULT_UNKNOWN_SECTION + 1,
              "a text for every fault");

}  // namespace

const char* cli_text(CliText text) { return translated(kTexts[text]); }

const char* cli_text_english(CliText text) { return kTexts[text]; }

const char* fault_text(DataFault fault) {
  if (fault <= FAULT_NONE || fault > FAULT_UNKNOWN_SECTION) return "";
  return translated(kFaults[fault]);
}

const char* fault_text_english(DataFault fault) {
  if (fault <= FAULT_NONE || fault > FAULT_UNKNOWN_SECTION) return "";
  return kFaults[fault];
}
