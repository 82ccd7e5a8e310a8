#include "textfile/bounded_text.h"

void text_clear(bounded_text& text) { text.length = 0; }

void text_append(bounded_text& text, const unsigned char* bytes, size_t length) {
    size_t room = max_text_length - text.length;
    if (length > room) length = room;
    __builtin_memcpy(text.bytes + text.length, bytes, length);
    text.length = static_cast<uint8_t>(text.length + length);
}

void text_append(bounded_text& text, const bounded_text& tail) {
    text_append(text, tail.bytes, tail.length);
}

void text_append(bounded_text& text, const char* nul_terminated) {
    size_t length = 0;
    while (nul_terminated[length] != '\0') ++length;
    text_append(text, reinterpret_cast<const unsigned char*>(nul_terminated), length);
}

size_t text_find(const bounded_text& text, unsigned char byte) {
    for (size_t i = 0; i < text.length; ++i)
        if (text.bytes[i] == byte) return i + 1;
    return 0;
}

bool text_equals_at(const bounded_text& text, size_t column, const char* expected, size_t length) {
    if (column == 0 || column - 1 + length > text.length) return false;
    return __builtin_memcmp(text.bytes + column - 1, expected, length) == 0;
}
