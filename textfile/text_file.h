// Text line files: named files read or written a whole line at a time, and the
// console. A line ends at CR (with one LF after it), a file at its first Ctrl-Z
// or the end of its data; lines are written with CR LF.
#ifndef BRISKEL_TEXTFILE_TEXT_FILE_H
#define BRISKEL_TEXTFILE_TEXT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "textfile/bounded_text.h"

constexpr size_t max_name_length = 79;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_mark = 0x1A;

enum class file_state : uint8_t { closed, reading, writing };

struct text_file {
    char name[max_name_length + 1];
    file_state state;
    platform::file_kind kind;
    bool is_console;  // its handle belongs to the process and is never released
    platform::handle handle;
    // Reading: buffer[position, fill) is not consumed yet. Writing: buffer[0, position)
    // waits to be written.
    size_t position;
    size_t fill;
    size_t end_mark;  // reading: where the first Ctrl-Z stands in the buffer, or `fill`
    unsigned char buffer[platform::file_buffer_size];
};

void open_for_reading(text_file& file, const bounded_text& name);
// Creates or empties the named file, unless it is one of `inputs`: then that is
// a failed create and nothing is touched.
void create_for_writing(text_file& file, const bounded_text& name, const text_file* const* inputs,
                        size_t input_count);
void reopen(text_file& file);
bool at_end_of_file(text_file& file);
void read_line(text_file& file, bounded_text& line);
void write_line(text_file& file, const unsigned char* bytes, size_t length);
void write_line(text_file& file, const bounded_text& text);
void close(text_file& file);

// Standard output, open for writing for the whole run.
text_file& console();
void open_console();

// Writes out what waits in the console's buffer; used by the end of every run.
void write_out_console();

#endif
