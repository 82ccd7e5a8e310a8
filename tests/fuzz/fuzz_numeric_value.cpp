// The numeric value against a reading with wide integers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/number.h"

namespace {

int16_t model(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    std::string digits = text.substr(i);
    if (digits.empty()) return 0;
    unsigned __int128 value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        value = value * (hex ? 16 : 10) + d;
        // Checked after each digit, so the value is below 2^32 before the next multiplication and
        // even 255 digits cannot overflow. A bad digit further on would give 0 as well.
        if (value > 0xFFFFFFFFull) return 0;  // past both limits already
    }
    // The limit is tested without the sign, so -2147483648 counts as 0, while $FFFFFFFF is
    // accepted.
    if (value > (hex ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return 0;
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = ~bits + 1;
    // Only the low 16 bits remain: 40000 is 9C40h and becomes -25536, and 65536 becomes 0.
    return static_cast<int16_t>(bits & 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size > 255) size = 255;
    std::string text(reinterpret_cast<const char*>(input), size);
    if (numeric_value(input, size) != model(text)) abort();
    return 0;
}
