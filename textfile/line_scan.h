// Where the bytes of a line stop: the one loop that every line read goes through.
#ifndef BRISKEL_TEXTFILE_LINE_SCAN_H
#define BRISKEL_TEXTFILE_LINE_SCAN_H

#include <stddef.h>

#include "textfile/text_file.h"

// The index of the first CR or Ctrl-Z in bytes[0, length), or `length`.
inline size_t find_line_stop(const unsigned char* bytes, size_t length) {
    size_t i = 0;
    while (i < length && bytes[i] != carriage_return && bytes[i] != end_of_file_mark) ++i;
    return i;
}

#endif
