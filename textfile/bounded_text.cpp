#include "textfile/bounded_text.h"

void text_clear(bounded_text& text) { text.length = 0; }

void text_append(bounded_text& text, const unsigned char* bytes, size_t length) {
    size_t room = max_text_length - text.length;
    if (length > room) length = room;
    // Knowing the bound, gcc would inline a rep movs, which is slow to start for
    // the short copies of every line read: hiding it keeps the library's memcpy.
    __asm__("" : "+r"(length));
    __builtin_memcpy(text.bytes + text.length, bytes, length);
    text.length = static_cast<uint8_t>(text.length + length);
}

void text_append(bounded_text& text, const bounded_text& tail) {
    text_append(text, tail.bytes, tail.length);
}

size_t length_of(const char* nul_terminated) {
    size_t length = 0;
    while (nul_terminated[length] != '\0') ++length;
    return length;
}

void text_append(bounded_text& text, const char* nul_terminated) {
    text_append(text, reinterpret_cast<const unsigned char*>(nul_terminated),
                length_of(nul_terminated));
}

size_t find_byte_near(const unsigned char* bytes, size_t length, unsigned char byte) {
    size_t i = 0;
    while (i < length && bytes[i] != byte) ++i;
    return i;
}

size_t text_find(const bounded_text& text, unsigned char byte) {
    return find_byte_near(text.bytes, text.length, byte);
}

bool text_equals_at(const bounded_text& text, size_t index, const char* expected, size_t length) {
    if (index + length > text.length) return false;
    return __builtin_memcmp(text.bytes + index, expected, length) == 0;
}

bool text_equals(const bounded_text& text, const unsigned char* bytes, size_t length) {
    // At most four bytes when the scan asks: a loop beats a call.
    if (text.length != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (text.bytes[i] != bytes[i]) return false;
    return true;
}
