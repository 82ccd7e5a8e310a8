// What briskel-explain prints: console lines wrapped at 80 columns, and the
// warnings, gathered by file and kind so that every line of one mistake is
// named in one warning.
#ifndef BRISKEL_EXPLAIN_REPORT_H
#define BRISKEL_EXPLAIN_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

// One console line in the making; longer than a bounded text, so that no name
// or message is ever cut.
struct report_line {
    size_t length;
    unsigned char bytes[640];
};

void add(report_line& line, const char* text);
// Bytes as they are, but a control byte, which would move the reader's cursor,
// is shown as a dot.
void add(report_line& line, const unsigned char* bytes, size_t length);
void add(report_line& line, const bounded_text& text);
void add_number(report_line& line, long value);
// A byte as a sysop reads it: 'x', a blank, a tab, an LF, a CR, NUL, a Ctrl-Z,
// or its code ("byte E9h") where a terminal may show it otherwise.
void add_byte(report_line& line, unsigned char byte);
void pad_to(report_line& line, size_t column);
// A list that names `shown` of `total` items, as "1, 2 and 3" or "1, 2 and 5
// more": the separator before item `k` (from 0), and what is left out after
// the items named.
void add_list_separator(report_line& line, size_t k, size_t shown, size_t total);
void add_left_out(report_line& line, size_t shown, size_t total);
// Written at 79 columns at most, a long line broken at a blank (or, for a word
// that is itself longer, inside it), each further part indented by `indent`.
void say(const report_line& line, size_t indent = 2);
void say(const char* text);

// The warnings are gathered while the files are read and told at the end.
// One warning per file and kind: its text is made for the first line that
// shows it; later lines only add their numbers.
enum class warning_kind : uint8_t {
    line_feed,
    long_line,
    end_mark,
    byte_order_mark,
    level_not_a_number,
    level_before_tab,
    level_without_blank,
    level_after_blank,
    unused_marker_case,
    unused_marker_column,
    empty_line,
    control_byte_in_name,
    selection_characters,
    selection_length,
    key_length,
    output_refused,
    output_name,
    level_cut,
    level_below_zero,
    level_into_name,
    star_flag_column,
    star_flag_pushed,
    star_flag_letter,
    other_unused_marker,
    prefix,
    not_text,
    utf8_names,
    utf8_names_note,
    no_conference,
    utf16,
    list_form,
    parameters,
    input_name,
    files_swapped,
};

// Whether a warning of this kind about `file` has been begun; `line_number` 0
// is a warning about the whole file. When it has, the line is only added to it
// and false returned; when not, true, and the caller writes its text with
// add_to_warning.
bool begin_warning(const bounded_text& file, warning_kind kind, size_t line_number);
void add_to_warning(const char* text);
// Whether a warning of this kind about `file` has been begun.
bool warned_of(const bounded_text& file, warning_kind kind);
void add_to_warning(const report_line& text);
// A note is told as a warning is, but is no warning: it leaves exit code 0.
void mark_as_note();

// The warnings gathered so far, under `heading`, told at once and not again:
// what the command line and the names show is said before any input is
// opened, whose failure ends the run. Whether there was one.
bool tell_warnings_so_far(const char* heading);
// Every warning not told yet, then every note; whether there was a warning
// at all.
bool tell_warnings();

#endif
