// The number rule: how a level and the key are read as numbers.
#ifndef BRISKEL_RUN_NUMBER_H
#define BRISKEL_RUN_NUMBER_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"

// A text read as a signed 32-bit number (leading blanks, an optional sign,
// decimal digits or "$" and hexadecimal ones, nothing after), cut to 16 bits;
// 0 for a text that is not a number.
int16_t numeric_value(const unsigned char* bytes, size_t length);
int16_t numeric_value(const bounded_text& text);

#endif
