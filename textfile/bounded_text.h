// A line, parameter, field or file name: at most 255 bytes, taken as they are.
#ifndef BRISKEL_TEXTFILE_BOUNDED_TEXT_H
#define BRISKEL_TEXTFILE_BOUNDED_TEXT_H

#include <stddef.h>
#include <stdint.h>

constexpr size_t max_text_length = 255;

struct bounded_text {
    uint8_t length;
    unsigned char bytes[max_text_length];
};

void text_clear(bounded_text& text);
// Appends what still fits; the rest is dropped.
void text_append(bounded_text& text, const unsigned char* bytes, size_t length);
void text_append(bounded_text& text, const bounded_text& tail);
void text_append(bounded_text& text, const char* nul_terminated);
// The column (from 1) of the first `byte`, or 0 when it is absent. A byte loop:
// the commas and blanks looked for stand within the first few columns.
size_t text_find(const bounded_text& text, unsigned char byte);
bool text_equals_at(const bounded_text& text, size_t column, const char* expected, size_t length);

#endif
