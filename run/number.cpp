#include "run/number.h"

namespace {

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int16_t numeric_value(const unsigned char* bytes, size_t length) {
    size_t i = 0;
    while (i < length && bytes[i] == ' ') ++i;
    if (i == length) return 0;
    bool negative = bytes[i] == '-';
    if (bytes[i] == '+' || bytes[i] == '-') ++i;
    if (i == length) return 0;

    uint32_t value = 0;
    if (bytes[i] == '$') {
        if (++i == length) return 0;
        for (; i < length; ++i) {
            int digit = hex_digit(bytes[i]);
            if (digit < 0 || value > 0x0FFFFFFFu) return 0;
            value = value * 16u + static_cast<uint32_t>(digit);
        }
    } else {
        for (; i < length; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9') return 0;
            uint32_t digit = bytes[i] - '0';
            if (value > 214748364u || (value == 214748364u && digit > 7u)) return 0;
            value = value * 10u + digit;
        }
    }
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int16_t numeric_value(const bounded_text& text) { return numeric_value(text.bytes, text.length); }
