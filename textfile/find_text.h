// Finding a short run of bytes in a buffer, a block at a time.
#ifndef BRISKEL_TEXTFILE_FIND_TEXT_H
#define BRISKEL_TEXTFILE_FIND_TEXT_H

#include <stddef.h>

// The index of the first place where all of `pattern` stands in bytes[0, length),
// or `length`.
size_t find_text(const unsigned char* bytes, size_t length, const unsigned char* pattern,
                 size_t pattern_length);

#endif
