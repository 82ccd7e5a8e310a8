// Where the bytes of a line stop: the one scan that every line read goes through.
#ifndef BRISKEL_TEXTFILE_LINE_SCAN_H
#define BRISKEL_TEXTFILE_LINE_SCAN_H

#include <stddef.h>

#include "platform/platform.h"
#include "textfile/text_file.h"

// The index of the first `byte` in bytes[0, length), or `length`.
inline size_t find_byte(const unsigned char* bytes, size_t length, unsigned char byte) {
    if constexpr (platform::has_fast_memchr) {
        const void* found = __builtin_memchr(bytes, byte, length);
        return found != nullptr
                   ? static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes)
                   : length;
    } else {
        size_t i = 0;
        while (i < length && bytes[i] != byte) ++i;
        return i;
    }
}

// Where the Ctrl-Z that ends the file stands in a block just read, or `fill`.
// Found once per block, so that each line needs to look only for its CR.
inline size_t find_end_mark(const text_file& file) {
    return find_byte(file.buffer, file.fill, end_of_file_mark);
}

// How many bytes from the reading position, at most `window`, come before the
// first CR or Ctrl-Z.
inline size_t find_line_stop(const text_file& file, size_t window) {
    size_t before_mark = file.end_mark - file.position;
    if (before_mark < window) window = before_mark;
    return find_byte(file.buffer + file.position, window, carriage_return);
}

#endif
