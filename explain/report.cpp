#include "explain/report.h"

namespace {

// A line of 80 characters would make an 80-column screen add an empty line.
constexpr size_t screen_width = 79;

// Text beyond the buffer's room is dropped without a sign, so callers need not check lengths.
// Bytes go in unchanged, control bytes too.
void append(report_line& line, const unsigned char* bytes, size_t length) {
    size_t room = sizeof line.bytes - line.length;
    if (length > room) length = room;
    __builtin_memcpy(line.bytes + line.length, bytes, length);
    line.length += length;
}

void write_piece(const unsigned char* bytes, size_t length, size_t indent) {
    static unsigned char out[screen_width];
    while (length > 0 && bytes[length - 1] == ' ') --length;
    __builtin_memset(out, ' ', indent);
    __builtin_memcpy(out + indent, bytes, length);
    write_text_line(console(), out, indent + length);
}

// Every warning is told whole: one for each file and kind (about 30 kinds,
// five files), its text as long as the longest a look makes. BRKEXPLN.COM's
// segment holds 20 of 160 bytes, which the manual says; the hosted systems
// room for all.
constexpr size_t max_warnings = platform::one_segment ? 20 : 160;
constexpr size_t warning_text_room = platform::one_segment ? 160 : 400;
constexpr size_t lines_named = 6;

struct warning {
    const bounded_text* file;
    warning_kind kind;
    bool is_note;
    bool told;          // said already, before the inputs were opened
    size_t line_count;  // every line that showed it; 0 for the whole file
    size_t lines[lines_named];
    size_t text_length;
    unsigned char text[warning_text_room];
};

warning warnings[max_warnings];
size_t warning_count = 0;
size_t warnings_left_out = 0;
warning* current = nullptr;
size_t warnings_told_early = 0;

void add_line_numbers(report_line& line, const warning& w) {
    size_t named = w.line_count < lines_named ? w.line_count : lines_named;
    add(line, "lines ");
    for (size_t i = 0; i < named; ++i) {
        add_list_separator(line, i, named, w.line_count);
        add_number(line, static_cast<long>(w.lines[i]));
    }
    add_left_out(line, named, w.line_count);
    add(line, ": ");
}

// The number of the first line follows the file's name, and the row of lines is added only when
// there is more than one.
void tell(const warning& w) {
    report_line line{};
    add(line, *w.file);
    add(line, ":");
    if (w.line_count > 0) {
        add_number(line, static_cast<long>(w.lines[0]));
        add(line, ":");
    }
    add(line, " ");
    if (w.line_count > 1) add_line_numbers(line, w);
    append(line, w.text, w.text_length);
    say(line);
}

}  // namespace

void add(report_line& line, const char* text) {
    append(line, reinterpret_cast<const unsigned char*>(text), length_of(text));
}

void add(report_line& line, const unsigned char* bytes, size_t length) {
    size_t start = line.length;
    append(line, bytes, length);
    // Starts at the part just added, so earlier text stays as it is. A control byte from a file
    // would otherwise act on the screen instead of being shown.
    for (size_t i = start; i < line.length; ++i)
        if (line.bytes[i] < 0x20 || line.bytes[i] == 0x7F) line.bytes[i] = '.';
}

void add(report_line& line, const bounded_text& text) { add(line, text.bytes, text.length); }

void add_number(report_line& line, long value) {
    unsigned char digits[12];
    size_t count = 0;
    // Subtracted from zero as unsigned, because negating the lowest long would overflow.
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Runs at least once, so that 0 gives the digit 0. The digits come out last first and are
    // added in reverse below.
    do digits[count++] = static_cast<unsigned char>('0' + magnitude % 10);
    while ((magnitude /= 10) != 0 && count < sizeof digits);
    if (value < 0) add(line, "-");
    while (count > 0) append(line, &digits[--count], 1);
}

void add_byte(report_line& line, unsigned char byte) {
    switch (byte) {
        case ' ': add(line, "a blank"); return;
        case '\t': add(line, "a tab"); return;
        case line_feed: add(line, "an LF"); return;
        case carriage_return: add(line, "a CR"); return;
        case 0: add(line, "NUL"); return;
        case end_of_file_mark: add(line, "a Ctrl-Z"); return;
        default: break;
    }
    // Bytes outside printable ASCII are given as hexadecimal, so 1Bh reads "byte 1Bh", while a
    // printable one stands in quotes.
    if (byte < 0x20 || byte >= 0x7F) {
        static const char hex[] = "0123456789ABCDEF";
        unsigned char code[] = {static_cast<unsigned char>(hex[byte >> 4]),
                                static_cast<unsigned char>(hex[byte & 15]), 'h'};
        add(line, "byte ");
        append(line, code, sizeof code);
        return;
    }
    add(line, "'");
    append(line, &byte, 1);
    add(line, "'");
}

// A line already at or past the column stays as it is. The second condition ends the loop when the
// buffer is full, where append would add nothing more.
void pad_to(report_line& line, size_t column) {
    static const unsigned char blank = ' ';
    while (line.length < column && line.length < sizeof line.bytes) append(line, &blank, 1);
}

void add_list_separator(report_line& line, size_t k, size_t shown, size_t total) {
    if (k > 0) add(line, k + 1 == shown && shown == total ? " and " : ", ");
}

void add_left_out(report_line& line, size_t shown, size_t total) {
    if (shown >= total) return;
    add(line, " and ");
    add_number(line, static_cast<long>(total - shown));
    add(line, " more");
}

// The indent has to be below 79, or no room is left for the later pieces. With an indent of 24 the
// first piece has 79 columns and each later one 55.
void say(const report_line& line, size_t indent) {
    const unsigned char* bytes = line.bytes;
    size_t left = line.length;
    size_t room = screen_width;
    for (;;) {
        if (left <= room) {
            write_piece(bytes, left, room == screen_width ? 0 : indent);
            return;
        }
        // At the last blank that leaves the part within the screen, but not
        // among the first line's leading columns, under which the rest stands;
        // a word too long for the screen is broken where the screen ends.
        size_t floor = room == screen_width ? indent : 0;
        // bytes[room] is within the line, as more than room bytes are left. A blank just there
        // means that the first room characters fit whole.
        size_t cut = room;
        while (cut > floor && bytes[cut] != ' ') --cut;
        size_t taken = cut <= floor ? room : cut;
        write_piece(bytes, taken, room == screen_width ? 0 : indent);
        while (taken < left && bytes[taken] == ' ') ++taken;
        bytes += taken;
        left -= taken;
        room = screen_width - indent;
    }
}

void say(const char* text) {
    report_line line{};
    add(line, text);
    say(line);
}

bool begin_warning(const bounded_text& file, warning_kind kind, size_t line_number) {
    for (size_t i = 0; i < warning_count; ++i) {
        warning& w = warnings[i];
        if (w.file != &file || w.kind != kind) continue;
        if (w.line_count < lines_named) w.lines[w.line_count] = line_number;
        if (line_number != 0) ++w.line_count;
        current = nullptr;
        return false;
    }
    if (warning_count == max_warnings) {
        ++warnings_left_out;
        current = nullptr;
        return false;
    }
    current = &warnings[warning_count];
    *current = warning{&file, kind, false, false, line_number != 0 ? 1u : 0u, {line_number}, 0, {}};
    ++warning_count;
    return true;
}

bool warned_of(const bounded_text& file, warning_kind kind) {
    for (size_t i = 0; i < warning_count; ++i)
        if (warnings[i].file == &file && warnings[i].kind == kind) return true;
    return false;
}

void add_to_warning(const report_line& text) {
    if (current == nullptr) return;
    // A text of more than 160 bytes is cut at the end, however many calls it came in.
    size_t room = sizeof current->text - current->text_length;
    size_t length = text.length < room ? text.length : room;
    __builtin_memcpy(current->text + current->text_length, text.bytes, length);
    current->text_length += length;
}

void add_to_warning(const char* text) {
    report_line line{};
    add(line, text);
    add_to_warning(line);
}

void mark_as_note() {
    if (current != nullptr) current->is_note = true;
}

bool tell_warnings_so_far(const char* heading) {
    bool any = false;
    for (size_t i = 0; i < warning_count; ++i) {
        warning& w = warnings[i];
        if (w.is_note || w.told) continue;
        if (!any) say(heading);
        any = true;
        tell(w);
        w.told = true;
        ++warnings_told_early;
    }
    if (any) say("");
    return any;
}

bool tell_warnings() {
    size_t given = warnings_left_out;
    size_t notes = 0;
    for (size_t i = 0; i < warning_count; ++i)
        if (!warnings[i].told) (warnings[i].is_note ? notes : given) += 1;
    say("");
    if (given == 0) {
        say(warnings_told_early == 0 ? "No warnings." : "No more warnings.");
    } else {
        say(warnings_told_early == 0 ? "Warnings:" : "More warnings:");
        for (size_t i = 0; i < warning_count; ++i)
            if (!warnings[i].is_note && !warnings[i].told) tell(warnings[i]);
        if (warnings_left_out > 0) {
            report_line line{};
            add(line, "and ");
            add_number(line, static_cast<long>(warnings_left_out));
            add(line, " more");
            say(line);
        }
    }
    if (notes > 0) {
        say("Notes:");
        for (size_t i = 0; i < warning_count; ++i)
            if (warnings[i].is_note) tell(warnings[i]);
    }
    return given + warnings_told_early > 0;
}
