#include "datafile/data_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "custom/name_tables.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader_seam.h"
#include "files/text_stream.h"
#include "text/sjis.h"

char token_buffer[TOKEN_BUFFER_SIZE];
uint16_t error_count;
uint16_t first_error_line;
DataFaultObserver data_fault_observer;
void* (*note_block_realloc)(void* block, std::size_t size) = std::realloc;

namespace {

enum LineStatus : int16_t {
  LINE_READ = 0,
  LINE_END = 1,      // no more lines
  LINE_FAILED = -1,  // the stream could not be read
};

// The [NOTE] sections the read under way has begun: the last one is the note.
uint32_t note_sections = 0;
// The most a note may take in the read under way, and whether it wanted more.
size_t note_limit = SIZE_MAX;
bool note_over_limit = false;

// Where the last [NOTE] section's lines lie in the file, and whether they
// are as a write would put them (each line whole and ending in CR LF, no
// other CR, no NUL): a second read then copies their bytes as they are.
struct NoteSpan {
  bool as_is = false;
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t lines = 0;
  uint64_t crs = 0;
};
NoteSpan note_span;
bool note_spans_wanted = false;  // by a read that a second read follows

constexpr size_t kNoteStep = 512;
// The least room a copy of many note lines is given.
constexpr size_t kNoteRun = 8192;

bool is_blank(uint8_t b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; }

bool is_word_byte(uint8_t b) {
  return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}


bool starts_with(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

size_t round_up(size_t n) { return (n + kNoteStep - 1) / kNoteStep * kNoteStep; }

DataFault read_mode(int16_t item, const char* value) {
  const int16_t option = find_mode_option(item, value);
  if (option < 0) return FAULT_UNKNOWN_OPTION;
  custom_data.modes[item] = mode_items[item].options[option].value;
  return FAULT_NONE;
}

DataFault read_key(int16_t function, const char* value, const char** cursor) {
  // The token buffer is reused by the next token: take what is needed first.
  const KeyCode modifier = modifier_word(value);
  const char* name = modifier ? next_token(cursor) : value;
  if (!name) return FAULT_NO_KEY_NAME;
  const int16_t key = find_name(name, base_key_names, BASE_KEY_COUNT);
  if (key < 0) return FAULT_UNKNOWN_KEY;
  custom_data.keys[function] = static_cast<KeyCode>(modifier | key);
  return FAULT_NONE;
}

DataFault read_color(int16_t item, const char* value, const char** cursor, uint32_t line_number) {
  const int16_t colour = find_color_name(value);
  if (colour < 0) return FAULT_UNKNOWN_COLOR;
  TextAttr attr = color_names[colour].value;
  while (const char* word = next_token(cursor)) {
    if (std::strcmp(word, ATTR_WORD_REVERSE) == 0) {
      attr |= ATTR_BIT_REVERSE;
    } else if (std::strcmp(word, ATTR_WORD_UNDERLINE) == 0) {
      attr |= ATTR_BIT_UNDERLINE;
    } else {
      count_error(line_number, FAULT_UNKNOWN_ATTRIBUTE);  // the attributes so far still hold
      break;
    }
  }
  custom_data.colors[item] = attr;
  return FAULT_NONE;
}

void read_entry(const char* line, uint32_t line_number, Section section,
                const SectionTable& table) {
  const char* cursor = line;
  const char* name = next_token(&cursor);
  const int16_t index = name ? find_name(name, table.names, table.count) : -1;
  if (index < 0) {
    count_error(line_number, name ? FAULT_UNKNOWN_NAME : FAULT_NO_NAME);
    return;
  }
  next_token(&cursor);  // the separator: any one token will do
  const char* value = next_token(&cursor);
  if (!value) {
    count_error(line_number, FAULT_NO_VALUE);
    return;
  }

  DataFault fault = FAULT_NONE;
  switch (section) {
    case SECTION_MODE: fault = read_mode(index, value); break;
    case SECTION_KEY: fault = read_key(index, value, &cursor); break;
    case SECTION_COLOR: fault = read_color(index, value, &cursor, line_number); break;
    default: break;
  }
  if (fault != FAULT_NONE) {
    count_error(line_number, fault);
    return;
  }
  if (next_token(&cursor)) count_error(line_number, FAULT_EXTRA_TEXT);  // the value still holds
}

// The next line piece, or its next piece of 511 bytes, without its line
// break, where the stream holds it.
LineStatus next_line(TextReader* stream, TextLine* line) {
  const int status = text_read_line(stream, LINE_BUFFER_SIZE - 1, line);
  if (status == 0) return LINE_READ;
  return status == kTextEnd ? LINE_END : LINE_FAILED;
}

// Makes room for needed bytes in the note's block.
bool reserve_note(size_t needed) {
  NoteText& note = custom_data.note;
  if (needed <= note.capacity) return true;
  if (needed > note_limit) return false;
  // Doubling keeps a note of many megabytes linear to read; when the
  // doubled block cannot be had, the least block that fits is tried.
  const size_t least = round_up(needed);
  const size_t doubled = note.capacity <= SIZE_MAX / 4 ? round_up(note.capacity * 2) : least;
  size_t capacity = doubled > least ? doubled : least;
  if (capacity > note_limit) capacity = note_limit;
  char* block = static_cast<char*>(note_block_realloc(note.text, capacity));
  if (!block && capacity > least) {
    capacity = least;
    block = static_cast<char*>(note_block_realloc(note.text, capacity));
  }
  if (!block) return false;
  note.text = block;
  note.capacity = capacity;
  return true;
}

// Appends length bytes and LF to the note, as append_note does.
bool append_note_bytes(const char* bytes, size_t length) {
  NoteText& note = custom_data.note;
  // The line, its LF and the NUL.
  if (!reserve_note(note.length + length + 2)) {
    note_over_limit = note.length + length + 2 > note_limit;
    return false;
  }
  char* at = note.text + note.length;
  std::memcpy(at, bytes, length);
  at[length] = '\n';
  at[length + 1] = '\0';
  note.length += length + 1;
  return true;
}

// The note's lines that need no closer look go straight from the stream into
// the note, many at a time; the others are left to next_line. Returns how
// many lines were taken.
size_t copy_note_lines(TextReader* stream) {
  NoteText& note = custom_data.note;
  size_t taken = 0;
  // A large note is given room for all of the file at once, and a little
  // more for the line ends of long lines cut into pieces: one block that
  // never moves. Without the memory for it the note grows as it comes.
  if (note.capacity == 0) {
    const long size = text_file_size(stream);
    if (size > static_cast<long>(kTextCopyRoom)) {
      const size_t bytes = static_cast<size_t>(size);
      reserve_note(bytes + bytes / 256 + kTextCopyRoom + kNoteRun);
    }
  }
  // When memory is short, the lines go one by one, each in the least block
  // that holds it. A note already large is given the room to be read into
  // straight away.
  while (reserve_note(note.length + (note.length < kTextCopyRoom ? kNoteRun : kTextCopyRoom + kNoteRun))) {
    size_t lines = 0;
    const size_t bytes = text_copy_lines(stream, LINE_BUFFER_SIZE - 1, '[', note.text + note.length,
                                         note.capacity - note.length, &lines);
    if (lines == 0) break;
    note.length += bytes;
    note.text[note.length] = '\0';
    taken += lines;
  }
  if (note.length == 0) discard_note();  // no note is no block
  return taken;
}

// Where a stream read once puts its note's lines as they come: each [NOTE]
// section starts it afresh, as the last one is the note.
struct NoteCopy;
bool sink_section(NoteCopy* sink);
size_t sink_plain_lines(NoteCopy* sink, TextReader* in, bool* ok);
bool sink_line(NoteCopy* sink, const char* bytes, size_t length);

int16_t read_into_record(TextReader* in, bool keep_note, NoteCopy* sink = nullptr) {
  error_count = 0;
  first_error_line = 0;
  Section section = SECTION_NONE;
  SectionTable table{nullptr, 0};
  uint32_t line_number = 0;

  // The lines are taken where the stream holds them; a NUL in a line ends
  // its text there, as it would in a C string.
  TextLine line;
  LineStatus status;
  // The last note line was a whole piece: the empty line after it may be
  // only the end of its line.
  bool after_piece = false;
  // Only lines passed over are told apart from the rest; a read that
  // keeps nothing of the note only counts its lines.
  const bool spans = !keep_note && !sink && note_spans_wanted;
  const bool count_only = !keep_note && !sink && !note_spans_wanted;
  bool in_span = false;  // in the last [NOTE] section so far
  note_span = NoteSpan{};
  uint64_t at = 0;
  for (;;) {
    if (section == SECTION_NOTE && !after_piece) {
      // Not kept, the lines that need no closer look are only counted.
      bool sunk = true;
      const uint64_t crs = text_passed_crs(in);
      const size_t taken = sink         ? sink_plain_lines(sink, in, &sunk)
                           : keep_note  ? copy_note_lines(in)
                           : count_only ? text_count_lines(in, LINE_BUFFER_SIZE - 1, '[')
                                        : text_pass_lines(in, LINE_BUFFER_SIZE - 1, '[');
      if (!sunk) {
        status = LINE_FAILED;
        break;
      }
      if (in_span) {
        note_span.lines += taken;
        note_span.crs += text_passed_crs(in) - crs;
      }
      line_number =
          taken < UINT32_MAX - line_number ? static_cast<uint32_t>(line_number + taken) : UINT32_MAX;
    }
    const bool at_known = text_offset(in, &at);
    if ((status = next_line(in, &line)) != LINE_READ) break;
    if (line_number < UINT32_MAX) ++line_number;
    const bool line_end_only = after_piece && line.length == 0;
    after_piece = false;
    const char* text = line.text;
    if (text[0] == '[') {
      if (in_span) {
        note_span.end = at;
        note_span.as_is = note_span.as_is && at_known;
        in_span = false;
      }
      section = begin_section(text, &table);
      if (spans && section == SECTION_NOTE) {
        in_span = true;
        note_span = NoteSpan{};
        note_span.as_is = text_offset(in, &note_span.begin);
      }
      if (sink && section == SECTION_NOTE && !sink_section(sink)) {
        status = LINE_FAILED;
        break;
      }
      if (section == SECTION_NONE && data_fault_observer) {
        data_fault_observer(line_number, FAULT_UNKNOWN_SECTION);
      }
    } else if (section == SECTION_NOTE) {
      // A line of exactly one piece is one note line, not that line and an
      // empty one: else every write and read of the note would add a line.
      if (in_span) note_span.as_is = false;
      if (line_end_only) continue;
      // A note line that finds no memory fails the read: left out, it would
      // be gone from the file the next write makes.
      const size_t length = line.holds_nul ? std::strlen(text) : line.length;
      if ((keep_note && !append_note_bytes(text, length)) || (sink && !sink_line(sink, text, length))) {
        status = LINE_FAILED;
        break;
      }
      after_piece = line.length == LINE_BUFFER_SIZE - 1;
    } else if (section != SECTION_NONE && text[0] != '\0') {
      read_entry(text, line_number, section, table);
    }
  }
  if (in_span) note_span.end = at;
  uint64_t end = 0;
  note_span.as_is = note_span.as_is && note_span.lines == note_span.crs && text_offset(in, &end);
  if (status == LINE_FAILED) return note_over_limit ? DATA_TOO_LARGE : DATA_FAILED;
  return error_count > 0 ? DATA_SKIPPED_ERRORS : DATA_OK;
}

// The file is read into custom_data with its old contents set aside, and
// they come back whole when the read fails part way: a mix of the two is
// nothing the user chose. The old note stays where the file has none, or
// where the note is not kept. The stream is left open.
int16_t read_stream(TextReader* in, bool keep_note, NoteCopy* sink = nullptr) {
  const CustomData before = custom_data;
  custom_data.note = NoteText{nullptr, 0, 0};
  note_sections = 0;
  const int16_t status = read_into_record(in, keep_note, sink);
  if (status == DATA_FAILED || status == DATA_TOO_LARGE) {
    discard_note();
    custom_data = before;
  } else if (keep_note && note_sections > 0) {
    std::free(before.note.text);
  } else {
    discard_note();
    custom_data.note = before.note;
  }
  return status;
}

int16_t read_data(const char* path, bool keep_note, size_t limit = SIZE_MAX, SjisSeen* seen = nullptr) {
  TextReader* in = text_open(path);
  if (!in) return DATA_FAILED;
  if (seen) text_keep_sjis_scan(in);
  note_limit = limit;
  note_over_limit = false;
  const int16_t status = read_stream(in, keep_note);
  if (seen) seen->known = text_sjis_seen(in, &seen->sjis, &seen->high);
  note_limit = SIZE_MAX;
  text_close(in);
  return status;
}

// The CRs among count bytes, 16 at a time where the compiler offers
// vectors: each lane counts its CRs up to 255, then they are added up.
size_t count_crs(const char* bytes, size_t count) {
  size_t crs = 0;
  size_t i = 0;
#if defined(__GNUC__)
  using Lanes = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kWidth = sizeof(Lanes);
  const Lanes cr = {'\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r',
                    '\r', '\r', '\r', '\r', '\r', '\r', '\r', '\r'};
  while (i + kWidth <= count) {
    Lanes lanes = {};
    for (int round = 0; round < 255 && i + kWidth <= count; ++round, i += kWidth) {
      Lanes v;
      std::memcpy(&v, bytes + i, kWidth);
      lanes -= reinterpret_cast<Lanes>(v == cr);  // a match is all ones: -1
    }
    for (size_t lane = 0; lane < kWidth; ++lane) crs += lanes[lane];
  }
#endif
  for (; i < count; ++i) crs += bytes[i] == '\r';
  return crs;
}

// Where a copy gathers the note's lines that come one by one before they
// go to the writer; the others go from the stream's buffer. The note is
// never held whole.
constexpr size_t kCopyBuffer = 64 * 1024;

struct NoteCopy {
  TextWriter* out;
  char* buffer;
  size_t used = 0;
  bool any = false;
  bool write_failed = false;
  uint64_t start = 0;  // where the note begins in out

  bool flush() {
    if (used > 0 && !text_write(out, buffer, used)) {
      write_failed = true;
      return false;
    }
    used = 0;
    return true;
  }
  // A line and its LF; a line is never longer than a piece.
  bool put(const char* bytes, size_t length) {
    any = true;
    if (kCopyBuffer - used < length + 1 && !flush()) return false;
    std::memcpy(buffer + used, bytes, length);
    buffer[used + length] = '\n';
    used += length + 1;
    return true;
  }
  // Lines that need no closer look, as the stream holds them: each holds
  // no CR but one before its LF, which is how the writer ends it too, so
  // lines that all have it go as they are; else their CRs are left out.
  bool put_run(const char* bytes, size_t count, size_t lines) {
    any = true;
    if (count_crs(bytes, count) == lines) {
      if (flush() && text_write_as_is(out, bytes, count)) return true;
      write_failed = true;
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == '\r') continue;
      if (used == kCopyBuffer && !flush()) return false;
      buffer[used++] = bytes[i];
    }
    return true;
  }
  static bool take_run(void* context, const char* bytes, size_t count, size_t lines) {
    return static_cast<NoteCopy*>(context)->put_run(bytes, count, lines);
  }
  // The lines that copy_note_lines would take.
  bool put_plain_lines(TextReader* in) {
    bool stopped = false;
    text_pass_lines_to(in, LINE_BUFFER_SIZE - 1, '[', take_run, this, &stopped);
    return !stopped;
  }
};

bool sink_section(NoteCopy* sink) {
  sink->used = 0;
  sink->any = false;
  if (text_cut_back(sink->out, sink->start)) return true;
  sink->write_failed = true;
  return false;
}

size_t sink_plain_lines(NoteCopy* sink, TextReader* in, bool* ok) {
  bool stopped = false;
  const size_t lines = text_pass_lines_to(in, LINE_BUFFER_SIZE - 1, '[', NoteCopy::take_run, sink, &stopped);
  *ok = !stopped;
  return lines;
}

bool sink_line(NoteCopy* sink, const char* bytes, size_t length) {
  // A piece of a long line is no longer than a piece.
  return sink->put(bytes, length);
}

enum class CopyEnd { done, read_failed, write_failed };

// The lines of the wanted [NOTE] section, as read_into_record keeps the
// last one; the sections are told apart as it tells them, and nothing else
// is looked at again.
CopyEnd copy_note_section(TextReader* in, uint32_t wanted, NoteCopy* copy) {
  uint32_t sections = 0;
  bool in_note = false;
  bool copying = false;
  bool after_piece = false;
  TextLine line;
  for (;;) {
    if (in_note && !after_piece) {
      if (!copying) {
        text_pass_lines(in, LINE_BUFFER_SIZE - 1, '[');
      } else if (!copy->put_plain_lines(in)) {
        return CopyEnd::write_failed;
      }
    }
    const LineStatus status = next_line(in, &line);
    if (status == LINE_END) return CopyEnd::done;
    if (status != LINE_READ) return CopyEnd::read_failed;
    const bool line_end_only = after_piece && line.length == 0;
    after_piece = false;
    if (line.text[0] == '[') {
      if (copying) return CopyEnd::done;  // the rest was read before
      in_note = starts_with(line.text, "[NOTE]");
      if (in_note) ++sections;
      copying = in_note && sections == wanted;
    } else if (in_note) {
      if (line_end_only) continue;
      if (copying && !copy->put(line.text, line.holds_nul ? std::strlen(line.text) : line.length)) {
        return CopyEnd::write_failed;
      }
      after_piece = line.length == LINE_BUFFER_SIZE - 1;
    }
  }
}

}  // namespace

void count_error(uint32_t line_number, DataFault fault) {
  if (error_count < UINT16_MAX) ++error_count;
  if (first_error_line == 0) {
    first_error_line = static_cast<uint16_t>(line_number < UINT16_MAX ? line_number : UINT16_MAX);
  }
  if (data_fault_observer) data_fault_observer(line_number, fault);
}

KeyCode modifier_word(const char* text) {
  if (std::strcmp(text, "SHIFT") == 0) return MOD_SHIFT;
  if (std::strcmp(text, "GRPH") == 0) return MOD_GRPH;
  if (std::strcmp(text, "CTRL") == 0) return MOD_CTRL;
  return 0;
}

const char* next_token(const char** cursor) {
  token_buffer[0] = '\0';
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  while (is_blank(*p)) ++p;
  *cursor = reinterpret_cast<const char*>(p);
  if (*p == '\0' || *p == '#' || *p == ';') return nullptr;

  // A word longer than the buffer keeps only its start; no name is nearly
  // that long, so it still matches nothing.
  size_t n = 0;
  const auto keep = [&n](unsigned char b) {
    if (n < TOKEN_BUFFER_SIZE - 1) token_buffer[n++] = static_cast<char>(b);
  };
  if (is_word_byte(*p)) {
    while (is_word_byte(*p)) {
      const bool lead = is_lead_byte(*p);
      keep(*p++);
      // The trail byte belongs to the character, whatever it is: the 0x5C
      // of "表" must not end the word.
      if (lead && *p != '\0') keep(*p++);
    }
  } else {
    keep(*p++);
  }
  token_buffer[n] = '\0';
  *cursor = reinterpret_cast<const char*>(p);
  return token_buffer;
}

Section begin_section(const char* line, SectionTable* table) {
  *table = SectionTable{nullptr, 0};
  if (starts_with(line, "[NOTE]")) {
    discard_note();
    if (note_sections < UINT32_MAX) ++note_sections;
    return SECTION_NOTE;
  }
  if (starts_with(line, "[MODE]")) {
    reset_modes();
    *table = SectionTable{mode_item_names, MODE_COUNT};
    return SECTION_MODE;
  }
  if (starts_with(line, "[KEY]")) {
    // No key at all, not the defaults: a function the file leaves out has none.
    for (KeyCode& key : custom_data.keys) key = 0;
    *table = SectionTable{function_names, FUNCTION_COUNT};
    return SECTION_KEY;
  }
  if (starts_with(line, "[COLOR]")) {
    reset_colors();
    *table = SectionTable{color_items, COLOR_COUNT};
    return SECTION_COLOR;
  }
  return SECTION_NONE;
}

bool append_note(const char* line) { return append_note_bytes(line, std::strlen(line)); }

int16_t read_data_file(const char* path) { return read_data(path, true); }

int16_t read_data_file(const char* path, size_t note_limit) { return read_data(path, true, note_limit); }

int16_t scan_data_file(const char* path) { return read_data(path, false); }

int16_t scan_data_file(const char* path, SjisSeen* seen) { return read_data(path, false, SIZE_MAX, seen); }

struct DataSource {
  TextReader* in;
  uint32_t note_section;  // the last [NOTE] section's place among them, 0: none
  long size;              // the file's when it was read
  bool read_failed;
  uint64_t digest;  // of the bytes the first read read
  // A stream, read once when its note is copied or its rest is wanted.
  bool once = false;
  bool read_done = false;
  int16_t status = DATA_OK;  // of that read
  NoteSpan note{};  // where the note's bytes lie in the file
};

int16_t open_stream_source(const char* path, DataSource** source) {
  *source = nullptr;
  TextReader* in = text_open(path);
  if (!in) return DATA_FAILED;
  auto* opened = new (std::nothrow) DataSource{in, 0, -1, false, 0, true};
  if (!opened) {
    text_close(in);
    return DATA_FAILED;
  }
  *source = opened;
  return DATA_OK;
}

bool data_source_streams(const DataSource* source) { return source && source->once; }

int16_t finish_data_source(DataSource* source) {
  if (!source || !source->once || source->read_done) return source ? source->status : DATA_OK;
  source->read_done = true;
  source->status = read_stream(source->in, false);
  if (source->status == DATA_FAILED) source->read_failed = true;
  return source->status;
}

int16_t data_source_read_status(const DataSource* source) { return source ? source->status : DATA_OK; }

int16_t open_data_source(const char* path, DataSource** source, SjisSeen* seen) {
  *source = nullptr;
  TextReader* in = text_open(path);
  if (!in) return DATA_FAILED;
  text_keep_digest(in);
  if (seen) text_keep_sjis_scan(in);
  auto* opened = new (std::nothrow) DataSource{in, 0, text_file_size(in), false, 0};
  if (!opened) {
    text_close(in);
    return DATA_FAILED;
  }
  note_spans_wanted = true;
  const int16_t status = read_stream(in, false);
  note_spans_wanted = false;
  if (seen) seen->known = text_sjis_seen(in, &seen->sjis, &seen->high);
  if (status == DATA_FAILED) {
    close_data_source(opened);
    return DATA_FAILED;
  }
  opened->note_section = note_sections;
  opened->note = note_span;
  opened->digest = text_digest(in);
  *source = opened;
  return status;
}

bool data_source_has_note(const DataSource* source) {
  return source && (source->note_section > 0 || (source->once && !source->read_done));
}

namespace {

// The one read of a stream, its note's lines into out as they come.
int16_t copy_stream_note(DataSource* source, TextWriter* out, bool* any_line) {
  source->read_done = true;
  char* buffer = static_cast<char*>(std::malloc(kCopyBuffer));
  if (!buffer) {
    source->status = DATA_FAILED;
    return DATA_FAILED;
  }
  NoteCopy copy{out, buffer};
  copy.start = text_mark(out);
  source->status = read_stream(source->in, false, &copy);
  if (source->status != DATA_FAILED && !copy.flush()) source->status = DATA_FAILED;
  if (source->status == DATA_FAILED && !copy.write_failed) source->read_failed = true;
  std::free(buffer);
  *any_line = copy.any;
  return source->status == DATA_FAILED ? DATA_FAILED : DATA_OK;
}

bool write_as_is(void* out, const char* bytes, size_t count) {
  return text_write_as_is(static_cast<TextWriter*>(out), bytes, count);
}

// The note's bytes as they lie, the rest of the file only read: the same
// bytes that a copy line by line would write.
int16_t copy_note_as_is(DataSource* source, TextWriter* out, bool* any_line) {
  bool write_failed = false;
  // The sections after the note are short.
  text_expect(out, static_cast<size_t>(source->note.end - source->note.begin) + 8192);
  const bool read = text_read_range(source->in, source->note.begin, source->note.end, write_as_is, out,
                                    &write_failed);
  *any_line = source->note.end > source->note.begin;
  if (write_failed) return DATA_FAILED;
  // As line by line: the second read must have read what the first read.
  if (!read || text_digest(source->in) != source->digest) {
    source->read_failed = true;
    return DATA_FAILED;
  }
  return DATA_OK;
}

}  // namespace

bool data_source_read_failed(const DataSource* source) { return source && source->read_failed; }

int16_t copy_data_source_note(DataSource* source, TextWriter* out, bool* any_line) {
  *any_line = false;
  // A stream is read once: a write that begins again has no note to write.
  if (source->once) return source->read_done ? DATA_FAILED : copy_stream_note(source, out, any_line);
  // A file that another program, which takes no lock, made longer or
  // shorter since is not the file the rest was read from: not read again.
  if (text_file_size(source->in) != source->size || !text_rewind(source->in)) {
    source->read_failed = true;
    return DATA_FAILED;
  }
  if (source->note.as_is) return copy_note_as_is(source, out, any_line);
  char* buffer = static_cast<char*>(std::malloc(kCopyBuffer));
  if (!buffer) return DATA_FAILED;
  NoteCopy copy{out, buffer};
  CopyEnd end = copy_note_section(source->in, source->note_section, &copy);
  if (end == CopyEnd::done && !copy.flush()) end = CopyEnd::write_failed;
  // The second read reads the whole file too, and must have read what the
  // first read: a program that takes no lock may have changed the file,
  // even to another text of the same size.
  if (end == CopyEnd::done &&
      (!text_skip_rest(source->in) || text_digest(source->in) != source->digest)) {
    end = CopyEnd::read_failed;
  }
  std::free(buffer);
  *any_line = copy.any;
  if (end == CopyEnd::read_failed) source->read_failed = true;
  return end == CopyEnd::done ? DATA_OK : DATA_FAILED;
}

void close_data_source(DataSource* source) {
  if (!source) return;
  text_close(source->in);
  delete source;
}
