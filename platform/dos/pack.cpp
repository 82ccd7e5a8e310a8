// A build tool, run on the host: packs a .COM image behind the unpacker of
// unpack.S, so that a program whose code does not fit its size on disk loads
// whole anyway. The unpacker moves itself and the packed bytes above the image,
// unpacks the image to 100h and jumps there, with the stack as DOS left it.
//
//   pack UNPACKER.BIN IMAGE.BIN OUT.COM
//
// The packed stream: a bit for each step, read from control bytes that sit
// among the data bytes at the point where their first bit is needed (most
// significant bit first).
//   0 BYTE                      a byte as it is
//   1 G(high+1) LOW G(length-1) a copy of length >= 2 from distance high*256+LOW+1
//   1 G(256)                    the end
// G(v), v >= 1: for each bit of v below its leading 1, from the top, a 1 and
// that bit; then a 0.
//
// The parse is optimal for this code: every copy the window offers is weighed
// in bits, from the end of the image back to its start. The tool unpacks its
// own result as the 16-bit unpacker does and fails when the bytes differ.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t load_offset = 0x100;
constexpr std::size_t max_high = 254;  // 255 is the end mark
constexpr std::size_t max_distance = (max_high + 1) * 256;
// Room below the stack pointer for the unpacker's calls and for interrupts
// before the program takes over.
constexpr std::size_t stack_margin = 256;
// The unpacker's words that the packer fills: where it moves itself to, how
// many bytes it moves, the lowest stack pointer that leaves room for that and
// the memory block it needs; then the one it reads, where its moved part begins.
constexpr std::size_t destination_at = 2;
constexpr std::size_t count_at = 4;
constexpr std::size_t stack_needed_at = 6;
constexpr std::size_t paragraphs_needed_at = 8;
constexpr std::size_t moved_from_at = 10;

std::size_t gamma_bits(std::size_t value) {
    std::size_t bits = 1;
    while (value > 1) {
        bits += 2;
        value >>= 1;
    }
    return bits;
}

std::size_t copy_bits(std::size_t distance, std::size_t length) {
    return 1 + gamma_bits(((distance - 1) >> 8) + 1) + 8 + gamma_bits(length - 1);
}

struct step {
    std::size_t length;  // 1: the byte as it is
    std::size_t distance;
};

std::vector<step> parse(const bytes& image) {
    const std::size_t size = image.size();
    std::vector<std::size_t> cost(size + 1, 0);
    std::vector<step> best(size + 1);
    for (std::size_t at = size; at-- > 0;) {
        cost[at] = 9 + cost[at + 1];
        best[at] = step{1, 0};
        std::size_t farthest = at < max_distance ? at : max_distance;
        for (std::size_t distance = 1; distance <= farthest; ++distance) {
            std::size_t from = at - distance;
            std::size_t length = 0;
            while (at + length < size && image[from + length] == image[at + length]) ++length;
            for (std::size_t take = 2; take <= length; ++take) {
                std::size_t total = copy_bits(distance, take) + cost[at + take];
                if (total < cost[at]) {
                    cost[at] = total;
                    best[at] = step{take, distance};
                }
            }
        }
    }
    std::vector<step> steps;
    for (std::size_t at = 0; at < size; at += best[at].length) steps.push_back(best[at]);
    return steps;
}

struct bit_writer {
    bytes out;
    std::size_t control_at = 0;
    int bits_left = 0;

    void bit(bool value) {
        if (bits_left == 0) {
            control_at = out.size();
            out.push_back(0);
            bits_left = 8;
        }
        --bits_left;
        if (value) out[control_at] |= static_cast<std::uint8_t>(1u << bits_left);
    }
    void gamma(std::size_t value) {
        int top = 0;
        while ((value >> (top + 1)) != 0) ++top;
        for (int i = top - 1; i >= 0; --i) {
            bit(true);
            bit(((value >> i) & 1) != 0);
        }
        bit(false);
    }
    void byte(std::uint8_t value) { out.push_back(value); }
};

bytes pack(const bytes& image) {
    bit_writer writer;
    std::size_t at = 0;
    for (const step& s : parse(image)) {
        if (s.length == 1) {
            writer.bit(false);
            writer.byte(image[at]);
        } else {
            writer.bit(true);
            writer.gamma(((s.distance - 1) >> 8) + 1);
            writer.byte(static_cast<std::uint8_t>((s.distance - 1) & 0xFF));
            writer.gamma(s.length - 1);
        }
        at += s.length;
    }
    writer.bit(true);
    writer.gamma(max_high + 2);
    return writer.out;
}

// The 16-bit unpacker's steps, for the check.
bool unpack(const bytes& packed, bytes& image) {
    std::size_t in = 0;
    unsigned control = 0x80;
    bool overrun = false;
    auto next_byte = [&]() -> std::uint8_t {
        if (in >= packed.size()) {
            overrun = true;
            return 0;
        }
        return packed[in++];
    };
    auto bit = [&]() -> bool {
        control = (control << 1) & 0x1FF;
        if ((control & 0xFF) == 0) control = (static_cast<unsigned>(next_byte()) << 1) | 1;
        bool value = (control & 0x100) != 0;
        control &= 0xFF;
        return value;
    };
    auto gamma = [&]() -> std::size_t {
        std::size_t value = 1;
        while (bit()) value = value * 2 + (bit() ? 1 : 0);
        return value;
    };
    while (!overrun) {
        if (!bit()) {
            image.push_back(next_byte());
            continue;
        }
        std::size_t high = gamma() - 1;
        if (high > max_high) return !overrun && in == packed.size();
        std::size_t distance = (high << 8) + next_byte() + 1;
        std::size_t length = gamma() + 1;
        if (distance > image.size()) return false;
        for (std::size_t i = 0; i < length; ++i) image.push_back(image[image.size() - distance]);
    }
    return false;
}

bool read_file(const char* name, bytes& data) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) return false;
    data.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(in);
}

void put_word(bytes& data, std::size_t at, std::size_t value) {
    data[at] = static_cast<std::uint8_t>(value & 0xFF);
    data[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::size_t get_word(const bytes& data, std::size_t at) {
    return data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
}

int fail(const char* what) {
    std::fprintf(stderr, "pack: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: pack UNPACKER.BIN IMAGE.BIN OUT.COM");
    bytes unpacker;
    bytes image;
    if (!read_file(argv[1], unpacker) || !read_file(argv[2], image)) return fail("cannot read");
    if (unpacker.size() < moved_from_at + 2 || image.empty()) return fail("empty input");
    bytes packed = pack(image);
    bytes check;
    if (!unpack(packed, check) || check != image) return fail("the packed image does not unpack");

    // The unpacker's own front part stays at 100h; from moved_from on it is
    // moved, with the packed bytes, above everything the unpacked image fills.
    std::size_t moved_from = get_word(unpacker, moved_from_at) - load_offset;
    std::size_t moved = unpacker.size() - moved_from + packed.size();
    std::size_t file_size = unpacker.size() + packed.size();
    std::size_t destination = load_offset + (image.size() > file_size ? image.size() : file_size);
    destination = (destination + 15) & ~std::size_t{15};
    std::size_t stack_needed = destination + moved + stack_margin;
    if (stack_needed > 0xFFFE) return fail("the image does not fit the segment");
    put_word(unpacker, destination_at, destination);
    put_word(unpacker, count_at, moved);
    put_word(unpacker, stack_needed_at, stack_needed);
    put_word(unpacker, paragraphs_needed_at, (stack_needed + 15) / 16);

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(unpacker.data()),
              static_cast<std::streamsize>(unpacker.size()));
    out.write(reinterpret_cast<const char*>(packed.data()),
              static_cast<std::streamsize>(packed.size()));
    out.close();
    if (!out) return fail("cannot write");
    std::printf("%s: %zu bytes, unpacked %zu\n", argv[3], file_size, image.size());
    return 0;
}
