// The scan of the list file for the key, and the conference list file that
// every matching line writes.
#ifndef BRISKEL_RUN_LIST_SCAN_H
#define BRISKEL_RUN_LIST_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

// The line's second field when it has one to four characters and a comma
// follows it; empty in every other case.
struct key_field_view {
    const unsigned char* bytes;  // inside the list line
    size_t length;
};
key_field_view key_field_of(const unsigned char* list_line, size_t length);
key_field_view key_field_of(const bounded_text& list_line);

// How the scan finds the lines whose key field is the key: by reading every
// line, or by searching for ",KEY," (which every such line holds within its
// first 255 characters) and confirming each line found.
struct key_search {
    const bounded_text* key;
    bounded_text pattern;
    bool by_pattern;
    bool matches_nothing;  // a key of five or more characters: no key field is that long
};
// By pattern when `by_pattern` asks for it and the platform searches at all
// (platform::search_skips_lines).
key_search key_search_for(const bounded_text& key, bool by_pattern);
// Whether a list line carries the key as its key field.
bool holds_key(const key_search& search, const unsigned char* list_line, size_t length);
// The next list line whose key field is the key; false at the end of the list file.
bool next_matching_line(text_file& list_file, const key_search& search, bounded_text& list_line);

// What every pass of the conference filter is given: the same each time.
struct conference_pass {
    text_file* conference_file;
    const bounded_text* selection_string;
    int16_t threshold;
};

void list_scan(text_file& list_file, const bounded_text& key,
               const file_name& conference_list_file_name, text_file& conference_list_file,
               const conference_pass& pass);

#endif
