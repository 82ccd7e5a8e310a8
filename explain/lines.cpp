// What every input of briskel-explain may show in its bytes and lines: an
// encoding briskel does not read, an LF inside a line, a line too long, a
// Ctrl-Z before the data ends; and the report's items and columns.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/startup.h"

namespace {

// A file saved as UTF-16 (Notepad's "Unicode"): a byte-order mark FF FE or
// FE FF, or a NUL in every second byte of its first line.
bool looks_like_utf16(const unsigned char* bytes, size_t length) {
    if (length >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return true;
    size_t looked = length < 16 ? length : 16;
    if (looked < 2) return false;
    for (size_t odd = 0; odd < 2; ++odd) {
        bool alternates = true;
        for (size_t i = 0; i + 1 < looked && alternates; i += 2)
            alternates = bytes[i + odd] == 0 && bytes[i + 1 - odd] != 0;
        // A byte left after the last pair opens the next one: NUL where the
        // NULs come first (so that "\0*0" is no UTF-16).
        if (alternates && looked % 2 == 1) alternates = odd == 0 ? bytes[looked - 1] == 0 : true;
        if (alternates) return true;
    }
    return false;
}

}  // namespace

void say_item(const char* what, const report_line& value) {
    report_line line{};
    add(line, what);
    pad_to(line, value_column);
    add(line, value.bytes, value.length);
    say(line, value_column);
}

// "5-12": columns as a sysop counts them.
void add_columns(report_line& line, size_t first, size_t last) {
    add_number(line, static_cast<long>(first));
    add(line, "-");
    add_number(line, static_cast<long>(last));
}

bool begins_with_byte_order_mark(const unsigned char* bytes, size_t length) {
    return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

void look_at_encoding(const bounded_text& file, const unsigned char* bytes, size_t length) {
    if (looks_like_utf16(bytes, length) && begin_warning(file, warning_kind::utf16, 1))
        add_to_warning(
            "saved as UTF-16 (\"Unicode\"), two bytes a character: save it as ANSI or ASCII "
            "text");
}

size_t utf8_extra_bytes(const unsigned char* bytes, size_t length) {
    size_t extra = 0;
    for (size_t i = 0; i < length;) {
        unsigned char lead = bytes[i];
        size_t n = lead < 0xC2 || lead > 0xF4 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        bool whole = n > 1 && i + n <= length;
        for (size_t k = 1; whole && k < n; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
        if (!whole) n = 1;
        extra += n - 1;
        i += n;
    }
    return extra;
}

// What every file's lines may show: an LF inside a line, a line too long.
void look_at_line(const bounded_text& file, const unsigned char* bytes, size_t length,
                  size_t line_length, size_t number) {
    // A file saved as UTF-16 holds an LF in every line end: said once, as UTF-16.
    if (find_byte(bytes, length, line_feed) < length && !warned_of(file, warning_kind::utf16) &&
        begin_warning(file, warning_kind::line_feed, number))
        add_to_warning("holds an LF: lines end at a CR, so LF line ends make one long line");
    if (line_length > max_text_length && begin_warning(file, warning_kind::long_line, number)) {
        report_line text{};
        add(text, "more than 255 characters (");
        add_number(text, static_cast<long>(line_length));
        add(text, " on line ");
        add_number(text, static_cast<long>(number));
        add(text, "): those after the 255th are never read");
        add_to_warning(text);
    }
}

// A Ctrl-Z that ends a file before its data does, at the line it stands on.
void look_at_end(text_file& file, const bounded_text& name, size_t lines) {
    if (!ended_before_its_data(file)) return;
    size_t line = end_mark_opens_a_line(file) || lines == 0 ? lines + 1 : lines;
    if (begin_warning(name, warning_kind::end_mark, line))
        add_to_warning("a Ctrl-Z ends the file here: what follows it is never read");
}
