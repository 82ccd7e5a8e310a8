// The key field against the plain reading: the second comma-separated field of
// the line's first 255 characters, when it has one to four characters and a
// comma closes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/list_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    std::string line(reinterpret_cast<const char*>(input), size < 255 ? size : 255);
    std::string expected;
    size_t first = line.find(',');
    if (first != std::string::npos) {
        size_t second = line.find(',', first + 1);
        if (second != std::string::npos && second - first - 1 >= 1 && second - first - 1 <= 4)
            expected = line.substr(first + 1, second - first - 1);
    }
    bounded_text text{};
    text_append(text, input, size);
    key_field_view field = key_field_of(text);
    if (std::string(reinterpret_cast<const char*>(field.bytes), field.length) != expected) abort();
    return 0;
}
