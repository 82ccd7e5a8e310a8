#include "textfile/find_text.h"

#include <stdint.h>

namespace {

// Sixteen bytes compared at once: the compiler's generic vectors, which become
// SSE2 on x86-64, NEON on aarch64, and plain words where there is neither.
constexpr size_t lanes = 16;
using byte_lanes = unsigned char __attribute__((vector_size(lanes)));
using lane_masks = signed char __attribute__((vector_size(lanes)));

// Vectors go by reference: no call passes one in registers, whose use differs
// between targets (DOS has none).
void load(byte_lanes& v, const unsigned char* bytes) { __builtin_memcpy(&v, bytes, sizeof v); }

bool any_lane(const lane_masks& masks) {
    uint64_t halves[2];
    __builtin_memcpy(halves, &masks, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool equal(const unsigned char* a, const unsigned char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

size_t find_text(const unsigned char* bytes, size_t length, const unsigned char* pattern,
                 size_t pattern_length) {
    if (pattern_length == 0 || pattern_length > length) return length;
    // A place is a candidate when the pattern's first, second and last bytes
    // stand there; only candidates are compared in full.
    const size_t second = pattern_length > 1 ? 1 : 0;
    const size_t last = pattern_length - 1;
    const byte_lanes firsts = byte_lanes{} + pattern[0];
    const byte_lanes seconds = byte_lanes{} + pattern[second];
    const byte_lanes lasts = byte_lanes{} + pattern[last];
    const size_t final_start = length - pattern_length;
    size_t at = 0;
    for (; at + lanes - 1 <= final_start; at += lanes) {
        byte_lanes here;
        byte_lanes after_first;
        byte_lanes at_last;
        load(here, bytes + at);
        load(after_first, bytes + at + second);
        load(at_last, bytes + at + last);
        lane_masks candidates = (here == firsts) & (after_first == seconds) & (at_last == lasts);
        if (!any_lane(candidates)) continue;
        for (size_t lane = 0; lane < lanes; ++lane)
            if (candidates[lane] != 0 && equal(bytes + at + lane, pattern, pattern_length))
                return at + lane;
    }
    for (; at <= final_start; ++at)
        if (bytes[at] == pattern[0] && equal(bytes + at, pattern, pattern_length)) return at;
    return length;
}
