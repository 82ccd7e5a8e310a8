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

// A place is a candidate when the pattern's first, second and last bytes stand
// there; only candidates are compared in full.
struct needle {
    const unsigned char* bytes;
    size_t length;
    size_t second;
    size_t last;
    byte_lanes firsts;
    byte_lanes seconds;
    byte_lanes lasts;

    needle(const unsigned char* pattern, size_t pattern_length)
        : bytes(pattern),
          length(pattern_length),
          second(pattern_length > 1 ? 1 : 0),
          last(pattern_length - 1),
          firsts(byte_lanes{} + pattern[0]),
          seconds(byte_lanes{} + pattern[second]),
          lasts(byte_lanes{} + pattern[last]) {}
};

void mark_candidates(lane_masks& masks, const unsigned char* block, const needle& n) {
    byte_lanes here;
    byte_lanes after_first;
    byte_lanes at_last;
    load(here, block);
    load(after_first, block + n.second);
    load(at_last, block + n.last);
    masks = (here == n.firsts) & (after_first == n.seconds) & (at_last == n.lasts);
}

// The first place in the block where the whole pattern stands, or `lanes`.
size_t first_match(const unsigned char* block, const needle& n) {
    lane_masks masks;
    mark_candidates(masks, block, n);
    if (!any_lane(masks)) return lanes;
    for (size_t lane = 0; lane < lanes; ++lane)
        if (masks[lane] != 0 && equal(block + lane, n.bytes, n.length)) return lane;
    return lanes;
}

}  // namespace

size_t find_text(const unsigned char* bytes, size_t length, const unsigned char* pattern,
                 size_t pattern_length) {
    if (pattern_length == 0 || pattern_length > length) return length;
    const needle n(pattern, pattern_length);
    const size_t final_start = length - pattern_length;
    size_t at = 0;
    // Four blocks are tested at once: candidates are rare, and one test of the
    // four masks costs less than four.
    constexpr size_t group = 4 * lanes;
    for (; at + group - 1 <= final_start; at += group) {
        lane_masks masks[4];
        mark_candidates(masks[0], bytes + at, n);
        mark_candidates(masks[1], bytes + at + lanes, n);
        mark_candidates(masks[2], bytes + at + 2 * lanes, n);
        mark_candidates(masks[3], bytes + at + 3 * lanes, n);
        masks[0] |= masks[1];
        masks[2] |= masks[3];
        masks[0] |= masks[2];
        if (!any_lane(masks[0])) continue;
        for (size_t block = at; block < at + group; block += lanes) {
            const size_t found = first_match(bytes + block, n);
            if (found < lanes) return block + found;
        }
    }
    for (; at + lanes - 1 <= final_start; at += lanes) {
        const size_t found = first_match(bytes + at, n);
        if (found < lanes) return at + found;
    }
    for (; at <= final_start; ++at)
        if (bytes[at] == pattern[0] && equal(bytes + at, pattern, pattern_length)) return at;
    return length;
}
