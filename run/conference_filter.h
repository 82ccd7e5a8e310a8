// The per-conference rule: one line of the conference list file for every line
// of the conference file, the conference's name or the placeholder "@!@".
#ifndef BRISKEL_RUN_CONFERENCE_FILTER_H
#define BRISKEL_RUN_CONFERENCE_FILTER_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

// `selection_character` is 0 for a line that has none.
bool admitted(const bounded_text& conference_line, int16_t threshold,
              unsigned char selection_character);

// Reads the conference file from its first line and writes one line per conference line.
void conference_filter(text_file& conference_file, const bounded_text& selection_string,
                       int16_t threshold, text_file& conference_list_file);

#endif
