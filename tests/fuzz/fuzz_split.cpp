// The command-line split against the plain rule: parameters are the maximal runs
// of bytes above 20h, each kept to 255 bytes. Byte FFh in the input starts a new
// argv element, so that elements never join.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/startup.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (input[i] == 0xFF)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(input[i]);
    }
    std::vector<std::string> expected;
    for (const std::string& piece : pieces) {
        std::string word;
        for (char c : piece + ' ') {
            if (static_cast<unsigned char>(c) > 0x20) {
                word += c;
            } else if (!word.empty()) {
                expected.push_back(word.substr(0, 255));
                word.clear();
            }
        }
    }
    parameter_list parameters{};
    for (const std::string& piece : pieces)
        split_into_parameters(parameters, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
    if (parameters.count != (expected.size() < 65535 ? expected.size() : 65535)) abort();
    std::vector<std::string> seven = parameters_of(parameters);
    if (expected.size() > seven.size()) expected.resize(seven.size());
    if (seven != expected) abort();
    return 0;
}
