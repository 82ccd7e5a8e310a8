// Text line files: named files read or written a whole line at a time, and the
// console. A line ends at CR (with one LF after it), a file at its first Ctrl-Z
// or the end of its data; lines are written with CR LF.
#ifndef BRISKEL_TEXTFILE_TEXT_FILE_H
#define BRISKEL_TEXTFILE_TEXT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "textfile/bounded_text.h"
#include "textfile/create_judgement.h"

constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_mark = 0x1A;

enum class file_state : uint8_t { closed, reading, writing };

// A file's name as the run put it together from its parameters. One that did not
// fit whole (a parameter or a join longer than a bounded text) is refused, never
// cut into the name of another file.
struct file_name {
    bounded_text text;
    bool whole;
};

enum class file_operation : uint8_t {
    open,
    create,
    reopen,
    read,
    write,
    close,
    replace,
    examine,
    empty,
    remove,
};

// Where the bytes written out go, one state for a file being written.
enum class writer_mode : uint8_t {
    writing,            // to the handle: a device, a pipe, or the run's new file
    comparing,          // compared with the old list, which the handle reads
    making_pass_again,  // to nowhere: the new file is made, the pass is to start again
    judging,            // to nowhere: briskel-explain asks what a create would do
    judging_comparing,  // the same, compared with the old list
    judged_different,   // the same, the old list found to differ
};

// A file being read: buffer[next, fill) is not consumed yet, and the file ends
// at `end_mark`, the first Ctrl-Z in the buffer or `fill`; `line_length` is how
// long the line read last was, before it was cut to 255.
struct read_cursor {
    size_t next;
    size_t fill;
    size_t end_mark;
    size_t line_length;
};

// A file being written: buffer[0, pending) waits to be written, and `mode` says
// what becomes of it; while comparing, the first `compared` bytes of the old
// list are the ones the run has made so far. A judge keeps what the create
// would come to so far.
struct write_state {
    size_t pending;
    writer_mode mode;
    platform::file_offset compared;
    create_judgement judged;
};

struct text_file {
    char name[platform::max_name_length + 1];
    file_state state;
    platform::file_kind kind;
    bool is_console;  // its handle belongs to the process and is never released
    platform::handle handle;
    // An input carries only its cursor, a written file only its writer's state.
    union {
        read_cursor in;
        write_state out;
    };
    unsigned char buffer[platform::file_buffer_size];
};

// Implemented by the run: what a failed operation on a text line file or the
// console leads to. Text line files only report; they decide nothing.
[[noreturn]] void end_on_failed_operation(const text_file& file, file_operation operation,
                                          failure_cause cause, platform::error reason);

void open_for_reading(text_file& file, const file_name& name);
// Opens the named file for writing; a disk file is written beside its name and
// takes its place whole at close. A file this run reads, or the one standard
// output goes to, is a failed create, and nothing is touched. An old list is
// compared with the lines written, to be left alone when it holds them
// already, only where the writer `can_write_again`: make its pass again from
// its first line when the list differs after bytes found equal (see end_pass).
void create_for_writing(text_file& file, const file_name& name, bool can_write_again);
// The same judgement as create_for_writing makes, told rather than acted on:
// nothing is created or written. When it would be written, the lines written
// to `file` are compared with any old list, and finish_judging tells whether
// the list would be left as it is.
create_judgement judge_create(text_file& file, const file_name& name, bool can_write_again);
create_judgement finish_judging(text_file& file);
void reopen(text_file& file);
bool at_end_of_file(text_file& file);
void read_line(text_file& file, bounded_text& line);
// The next line as read_line gives it (at most its first 255 characters), seen
// where it lies in the file's buffer when it lies there whole, else copied into
// `copy`. The view holds until the next operation on the file.
struct line_view {
    const unsigned char* bytes;
    size_t length;
};
line_view read_line_in_place(text_file& file, bounded_text& copy);
// Reads on to the next line that holds `pattern` in the part of it that is kept,
// and gives that line as read_line would; the lines before it are passed over
// uncopied. False at the end of the file. The pattern has 1 to 255 bytes, holds
// no CR and no Ctrl-Z, and does not begin with LF.
bool read_line_holding(text_file& file, const unsigned char* pattern, size_t pattern_length,
                       bounded_text& line);
// Reads on to the end of the file, its first Ctrl-Z or the end of its data,
// without taking it apart into lines.
void read_to_end(text_file& file);
// At the end of the file: whether a Ctrl-Z ended it while data followed.
bool ended_before_its_data(text_file& file);
// At a Ctrl-Z that ended the file: whether it stands at the start of a line
// (after a line end, or as the file's first byte) rather than inside the line
// read last.
bool end_mark_opens_a_line(const text_file& file);
// The length of the line read last as it stood in the file, also where it
// was longer than the 255 characters kept.
size_t last_line_length(const text_file& file);
// At a Ctrl-Z that ended the file: whether it was the file's very first byte.
bool end_mark_is_the_first_byte(const text_file& file);
void write_line(text_file& file, const unsigned char* bytes, size_t length);
void write_line(text_file& file, const bounded_text& text);
// A line for people to read: it ends as the system's text lines do (LF on
// POSIX, CR LF on DOS and Windows).
void write_text_line(text_file& file, const unsigned char* bytes, size_t length);
// The lines of a file being written are all given: true when they stand, false
// when the writer is to give them again from the first, because the list
// differed from the old one after bytes found equal, which the new file is yet
// to get from the writer itself (never from the old list, which another program
// may be writing). An old list that holds the very bytes, and is still the file
// compared, unchanged since its open, is to be left as it is.
bool end_pass(text_file& file);
// Whether the writer is to stop its pass and make it again (end_pass tells the same).
inline bool pass_to_make_again(const text_file& file) {
    return file.out.mode == writer_mode::making_pass_again;
}
// A file being written is written out and closed; a disk file's new file is
// finished and put under its name in place of the old one, or the old list
// that end_pass found equal is left as it is. A disk file is closed only once
// end_pass has said that its lines stand.
void close(text_file& file);

// The list being written that is to go: its bytes are dropped and its new file
// is cleared away; the file under its name stays as it was. A device or a pipe
// is only closed. The first step that fails is told by `operation` and `reason`.
bool discard(text_file& file, file_operation* operation, platform::error* reason);

// Standard output, open for writing for the whole run.
text_file& console();
// Refuses, before anything is written to standard output, to append to an
// input: `file` is the input that will be opened under `name`.
void refuse_standard_output_into(text_file& file, const file_name& name);
void open_console();
// Writes out what waits in the console's buffer; a failure is reported as any other.
void write_out_console();
// The same for the end of a run that is already ending: a failure is only told.
bool write_out_console_quietly(platform::error* reason);

#endif
