// The per-conference rule: one line of the conference list file for every line
// of the conference file, the conference's name or the placeholder "@!@".
#ifndef BRISKEL_RUN_CONFERENCE_FILTER_H
#define BRISKEL_RUN_CONFERENCE_FILTER_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

// The parts of a conference line that the rule reads.
bool is_not_used(const bounded_text& conference_line);  // columns 5-12 hold NOT USED
// The level text runs up to the first blank; the line's length when it has none.
size_t level_text_length(const bounded_text& conference_line);
int16_t level(const bounded_text& conference_line);                 // 0 without a blank
bool has_star_flag(const bounded_text& conference_line);            // column 37 holds 1
bounded_text conference_name(const bounded_text& conference_line);  // columns 5-35
// The selection character of a conference line, from 1; 0 past the string's end.
unsigned char selection_character(const bounded_text& selection_string, size_t line_number);

// `selection_character` is 0 for a line that has none.
bool admitted(const bounded_text& conference_line, int16_t threshold,
              unsigned char selection_character);

// Reads the conference file from its first line and writes one line per conference line.
void conference_filter(text_file& conference_file, const bounded_text& selection_string,
                       int16_t threshold, text_file& conference_list_file);

#endif
