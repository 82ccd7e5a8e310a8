// A line, parameter, field or file name: at most 255 bytes, taken as they are.
#ifndef BRISKEL_TEXTFILE_BOUNDED_TEXT_H
#define BRISKEL_TEXTFILE_BOUNDED_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

constexpr size_t max_text_length = 255;

struct bounded_text {
    uint8_t length;
    unsigned char bytes[max_text_length];
};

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

void text_clear(bounded_text& text);
// Appends what still fits; the rest is dropped.
void text_append(bounded_text& text, const unsigned char* bytes, size_t length);
void text_append(bounded_text& text, const bounded_text& tail);
void text_append(bounded_text& text, const char* nul_terminated);
bool text_equal(const bounded_text& a, const bounded_text& b);
// The column (from 1) of the first `byte`, or 0 when it is absent.
inline size_t text_find(const bounded_text& text, unsigned char byte) {
    size_t index = find_byte(text.bytes, text.length, byte);
    return index < text.length ? index + 1 : 0;
}
bool text_equals_at(const bounded_text& text, size_t column, const char* expected, size_t length);

#endif
