// The scan that searches for ",KEY," against the one that reads every line: on the
// same bytes and key they must find the same matching lines. The first input byte
// picks how many bytes one system read hands back, the second the key's length;
// the key follows, then the list file (its bytes from 80h up stand for the bytes
// the rules look at and for runs of filler).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "run/list_scan.h"
#include "textfile/text_file.h"

namespace {

text_file list_file;

std::vector<std::string> matches(const bounded_text& key, bool by_pattern) {
    file_name name{{}, true};
    text_append(name.text, "L");
    open_for_reading(list_file, name);
    const key_search search = key_search_for(key, by_pattern);
    std::vector<std::string> found;
    bounded_text line{};
    while (next_matching_line(list_file, search, line)) {
        found.push_back(std::string(reinterpret_cast<const char*>(line.bytes), line.length));
        if (found.size() > 1000000) abort();  // no progress
    }
    close(list_file);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    size_t key_length = 1 + input[1] % 5;
    if (size < 2 + key_length) return 0;
    bounded_text key{};
    for (size_t i = 0; i < key_length; ++i) {
        // A parameter holds no byte up to the blank.
        unsigned char byte = input[2 + i] > 0x20 ? input[2 + i] : '1';
        text_append(key, &byte, 1);
    }
    // The file's bytes come mostly from the few that the rules look at, and high
    // input bytes stand for runs of filler, so that long lines are easy to reach.
    const unsigned char alphabet[] = {
        ',', '\r', '\n', 0x1a, key.bytes[0], key.bytes[key_length - 1], 'x', 0};
    std::string bytes;
    for (size_t i = 2 + key_length; i < size; ++i) {
        unsigned char b = input[i];
        if (b >= 0xf0)
            bytes.append(size_t{b - 0xf0u} * 17, 'x');
        else if (b >= 0x80)
            bytes.push_back(static_cast<char>(alphabet[b % sizeof alphabet]));
        else
            bytes.push_back(static_cast<char>(b));
    }
    fake::reset();
    fake::the_world().read_chunk = input[0] == 0 ? 1 << 20 : input[0];
    fake::the_world().files["L"].bytes = bytes;
    if (matches(key, true) != matches(key, false)) abort();
    return 0;
}
