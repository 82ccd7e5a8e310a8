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

// How the rule read a text, for a person to be told.
struct number_reading {
    bool is_number;    // false: the text is no number by the rule, and counts as 0
    bool hexadecimal;  // written after "$"
    bool cut;          // its 32-bit value does not fit 16 bits
    int16_t value;
};
number_reading read_number(const unsigned char* bytes, size_t length);

#endif
