// The per-conference rule: one line of the conference list file for every line
// of the conference file, the conference's name or the placeholder "@!@".
#ifndef BRISKEL_RUN_CONFERENCE_FILTER_H
#define BRISKEL_RUN_CONFERENCE_FILTER_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

// The columns of a conference line, counted from 1 as a sysop counts them.
constexpr size_t unused_marker_column = 5;
constexpr size_t unused_marker_last_column = 12;
constexpr size_t name_first_column = 5;
constexpr size_t name_last_column = 35;
constexpr size_t star_flag_column = 37;
extern const char unused_marker[];     // "NOT USED"
extern const char placeholder_line[];  // "@!@"

// Why a conference is in the list or not: the first test that decides it.
enum class conference_verdict : uint8_t {
    admitted_by_one,   // selection character 1
    admitted_by_star,  // selection character * and star flag 1
    not_used,          // NOT USED in columns 5-12
    level_above_threshold,
    no_selection_character,  // the line lies past the selection string's end
    star_without_flag,       // selection character *, column 37 not 1
    other_character,         // any selection character but 1 and *
};
bool admitted(conference_verdict verdict);

// A conference line's selection character. Whether it has one is told by its
// place, not by a byte: any byte, NUL too, may stand in the string.
struct selection_character {
    bool exists;
    unsigned char byte;
};
selection_character selection_character_of(const bounded_text& selection_string,
                                           size_t line_number);

// The level text runs up to the line's first blank; a line with no blank has
// no level text, and its level is 0.
struct level_reading {
    bool has_blank;
    size_t text_length;  // the whole line's when it has no blank
    int16_t value;
};
level_reading level_of(const bounded_text& conference_line);

bool is_not_used(const bounded_text& conference_line);
bool has_star_flag(const bounded_text& conference_line);
// Columns 5-35, as much of them as the line has.
line_view conference_name(const bounded_text& conference_line);

conference_verdict verdict_of(const bounded_text& conference_line, int16_t threshold,
                              selection_character selection);

// One pass over the conference file. A regular file is read from its first
// line on every pass; anything else once, from where its open left it.
void start_conference_pass(text_file& conference_file);
// Whether a pass can be made again from the conference file's first line.
bool pass_can_be_made_again(const text_file& conference_file);
// The number of the line after `line_number`, for its selection character. It
// stops past the last character a string can have, so that it never wraps
// round onto the first one.
size_t next_line_number(size_t line_number);
// What the list gets for a conference: its name, or the placeholder.
void write_conference(text_file& conference_list_file, const bounded_text& conference_line,
                      conference_verdict verdict);

// One pass over the conference lines, each judged as the list judges it: the
// step that briskel's filter and briskel-explain both take, so that no rule
// of the pass is written twice.
struct conference_cursor {
    text_file* conference_file;
    const bounded_text* selection_string;
    int16_t threshold;
    size_t count;        // lines passed so far
    size_t line_number;  // the selection character's place: it stops, never wraps
    bounded_text line;
    selection_character selection;
    conference_verdict verdict;
};
void begin_conferences(conference_cursor& cursor, text_file& conference_file,
                       const bounded_text& selection_string, int16_t threshold);
// The next conference line, judged; false at the end of the file.
bool next_conference(conference_cursor& cursor);

// Reads the conference file from its first line and writes one line per
// conference line; again from the first, as often as the list file asks it.
void conference_filter(text_file& conference_file, const bounded_text& selection_string,
                       int16_t threshold, text_file& conference_list_file);

#endif
