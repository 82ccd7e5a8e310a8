/*
 * Reads text as a signed number, decimal or hexadecimal after a $, and cuts it to 16 bits. Both
 * public functions go through parse, so they agree on every text; what is no number has the value
 * 0, and only read_number lets a caller tell that from a real 0.
 */
#include "run/number.h"

namespace {

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One reading for both callers; inlined into each, so that the level of every
// conference line pays for nothing it does not use.
number_reading parse(const unsigned char* bytes, size_t length) {
    const number_reading none{false, false, false, 0};
    size_t i = 0;
    while (i < length && bytes[i] == ' ') ++i;
    if (i == length) return none;
    bool negative = bytes[i] == '-';
    if (bytes[i] == '+' || bytes[i] == '-') ++i;
    if (i == length) return none;

    uint32_t value = 0;
    bool hexadecimal = bytes[i] == '$';
    if (hexadecimal) {
        if (++i == length) return none;
        for (; i < length; ++i) {
            int digit = hex_digit(bytes[i]);
            // Tested before multiplying: 0x0FFFFFFF * 16 + 15 just fills 32 bits. Leading zeros
            // therefore cost nothing.
            if (digit < 0 || value > 0x0FFFFFFFu) return none;
            value = value * 16u + static_cast<uint32_t>(digit);
        }
    } else {
        for (; i < length; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9') return none;
            uint32_t digit = bytes[i] - '0';
            // Keeps the value at 2147483647 or less. The sign is applied later, so -2147483648 is
            // refused too.
            if (value > 214748364u || (value == 214748364u && digit > 7u)) return none;
            value = value * 10u + digit;
        }
    }
    if (negative) value = 0u - value;
    int16_t cut_value = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
    int32_t whole = static_cast<int32_t>(value);
    // $FFFF is 65535 whole but -1 in 16 bits, so it counts as cut; $FFFFFFFF is -1 both ways and
    // does not.
    return {true, hexadecimal, whole != cut_value, cut_value};
}

}  // namespace

number_reading read_number(const unsigned char* bytes, size_t length) {
    return parse(bytes, length);
}

int16_t numeric_value(const unsigned char* bytes, size_t length) {
    return parse(bytes, length).value;
}

int16_t numeric_value(const bounded_text& text) { return numeric_value(text.bytes, text.length); }
