// The scan of the list file for the key, and the conference list file that
// every matching line writes anew.
#ifndef BRISKEL_RUN_LIST_SCAN_H
#define BRISKEL_RUN_LIST_SCAN_H

#include "run/startup.h"
#include "textfile/bounded_text.h"

// The line's second field when it has one to four characters and a comma
// follows it; empty in every other case.
struct key_field_view {
    const unsigned char* bytes;  // inside the list line
    size_t length;
};
key_field_view key_field_of(const bounded_text& list_line);
// path prefix + parameter 4 + parameter 5 + ".DAT", as one bounded text.
void name_conference_list_file(const bounded_text& path_prefix, const bounded_text& first_part,
                               const bounded_text& second_part, bounded_text& name);
void list_scan(run_state& state);

#endif
