// A line, parameter, field or file name: at most 255 bytes, taken as they are.
// Positions in a text are indexes from 0; a search that finds nothing gives the
// length searched.
#ifndef BRISKEL_TEXTFILE_BOUNDED_TEXT_H
#define BRISKEL_TEXTFILE_BOUNDED_TEXT_H

#include <stddef.h>
#include <stdint.h>

constexpr size_t max_text_length = 255;

struct bounded_text {
    uint8_t length;
    unsigned char bytes[max_text_length];
};

// The index of the first `byte` in bytes[0, length), or `length`. DOS links its
// own byte-loop memchr; the hosted systems their vectorised one, for long runs.
inline size_t find_byte(const unsigned char* bytes, size_t length, unsigned char byte) {
    const void* found = __builtin_memchr(bytes, byte, length);
    return found != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes)
                            : length;
}

// The length of a NUL-terminated text of the program's own.
size_t length_of(const char* nul_terminated);

void text_clear(bounded_text& text);
// Appends what still fits; the rest is dropped.
void text_append(bounded_text& text, const unsigned char* bytes, size_t length);
void text_append(bounded_text& text, const bounded_text& tail);
void text_append(bounded_text& text, const char* nul_terminated);
// The same by a byte loop: for the commas and blanks looked for, which stand
// within the first few bytes, where a call costs more than it saves.
size_t find_byte_near(const unsigned char* bytes, size_t length, unsigned char byte);
// The index of the first `byte`, or the text's length when it is absent.
size_t text_find(const bounded_text& text, unsigned char byte);
bool text_equals_at(const bounded_text& text, size_t index, const char* expected, size_t length);
bool text_equals(const bounded_text& text, const unsigned char* bytes, size_t length);

#endif
