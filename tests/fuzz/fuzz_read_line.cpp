// The line reader against a byte-at-a-time reading of the rules. The first input
// byte picks how many bytes one system read hands back; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "textfile/text_file.h"

namespace {

text_file file;

// CR ends a line and takes one LF after it; the first Ctrl-Z ends the file; a
// line keeps its first 255 characters.
std::vector<std::string> model(const std::string& bytes) {
    std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < data.size()) {
        std::string line;
        while (i < data.size() && data[i] != '\r') {
            if (line.size() < 255) line += data[i];
            ++i;
        }
        if (i < data.size()) {
            ++i;
            if (i < data.size() && data[i] == '\n') ++i;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    fake::reset();
    fake::the_world().read_chunk = input[0] == 0 ? 1 << 20 : input[0];
    std::string bytes(reinterpret_cast<const char*>(input + 1), size - 1);
    fake::the_world().files["F"].bytes = bytes;
    file_name name{{}, true};
    text_append(name.text, "F");
    open_for_reading(file, name);
    std::vector<std::string> lines;
    bounded_text line{};
    while (!at_end_of_file(file)) {
        read_line(file, line);
        lines.push_back(std::string(reinterpret_cast<const char*>(line.bytes), line.length));
        if (lines.size() > bytes.size() + 1) abort();  // no progress
    }
    close(file);
    if (lines != model(bytes)) abort();
    return 0;
}
