#include "run/conference_filter.h"

#include "run/number.h"

namespace {

const char placeholder_line[] = "@!@";
const char unused_marker[] = "NOT USED";
// Indexes of the conference line's columns 5, 35 and 37.
constexpr size_t unused_marker_start = 4;
constexpr size_t name_start = 4;
constexpr size_t name_end = 35;  // one past the name's last byte
constexpr size_t star_flag_index = 36;

}  // namespace

bool is_not_used(const bounded_text& conference_line) {
    return text_equals_at(conference_line, unused_marker_start, unused_marker,
                          sizeof unused_marker - 1);
}

size_t level_text_length(const bounded_text& conference_line) {
    return text_find(conference_line, ' ');
}

int16_t level(const bounded_text& conference_line) {
    // The level text runs up to the line's first blank; a line with no blank has none.
    size_t blank = level_text_length(conference_line);
    if (blank == conference_line.length) return 0;
    return numeric_value(conference_line.bytes, blank);
}

bool has_star_flag(const bounded_text& conference_line) {
    return text_equals_at(conference_line, star_flag_index, "1", 1);
}

unsigned char selection_character(const bounded_text& selection_string, size_t line_number) {
    return line_number <= selection_string.length ? selection_string.bytes[line_number - 1] : 0;
}

bounded_text conference_name(const bounded_text& conference_line) {
    bounded_text name{};
    size_t end = conference_line.length < name_end ? conference_line.length : name_end;
    if (end > name_start) text_append(name, conference_line.bytes + name_start, end - name_start);
    return name;
}

bool admitted(const bounded_text& conference_line, int16_t threshold,
              unsigned char selection_character) {
    if (is_not_used(conference_line)) return false;
    if (level(conference_line) > threshold) return false;
    if (selection_character == '1') return true;
    if (selection_character == '*') return has_star_flag(conference_line);
    return false;
}

void conference_filter(text_file& conference_file, const bounded_text& selection_string,
                       int16_t threshold, text_file& conference_list_file) {
    // A regular file is read from its first line on every pass. Anything else
    // is read once, from where its open left it.
    if (conference_file.kind == platform::file_kind::disk_file) reopen(conference_file);
    // Counts only as far as a selection character can reach, so that it never
    // wraps around onto the first one.
    size_t line_number = 0;
    bounded_text line{};
    while (!at_end_of_file(conference_file)) {
        read_line(conference_file, line);
        if (line_number <= max_text_length) ++line_number;
        if (admitted(line, threshold, selection_character(selection_string, line_number))) {
            size_t end = line.length < name_end ? line.length : name_end;
            write_line(conference_list_file, line.bytes + name_start,
                       end > name_start ? end - name_start : 0);
        } else {
            write_line(conference_list_file,
                       reinterpret_cast<const unsigned char*>(placeholder_line),
                       sizeof placeholder_line - 1);
        }
    }
}
