#include "run/conference_filter.h"

#include "run/number.h"

const char unused_marker[] = "NOT USED";
const char placeholder_line[] = "@!@";

bool admitted(conference_verdict verdict) {
    return verdict == conference_verdict::admitted_by_one ||
           verdict == conference_verdict::admitted_by_star;
}

selection_character selection_character_of(const bounded_text& selection_string,
                                           size_t line_number) {
    if (line_number == 0 || line_number > selection_string.length) return {false, 0};
    return {true, selection_string.bytes[line_number - 1]};
}

level_reading level_of(const bounded_text& conference_line) {
    size_t blank = text_find(conference_line, ' ');
    // A blank in column 1 leaves an empty level text, which also reads as 0, but with has_blank
    // true.
    if (blank == conference_line.length) return {false, blank, 0};
    return {true, blank, numeric_value(conference_line.bytes, blank)};
}

bool is_not_used(const bounded_text& conference_line) {
    return text_equals_at(conference_line, unused_marker_column - 1, unused_marker,
                          sizeof unused_marker - 1);
}

bool has_star_flag(const bounded_text& conference_line) {
    return text_equals_at(conference_line, star_flag_column - 1, "1", 1);
}

line_view conference_name(const bounded_text& conference_line) {
    size_t end =
        conference_line.length < name_last_column ? conference_line.length : name_last_column;
    size_t start = name_first_column - 1;
    // A line of 20 characters gives end 20 and start 4, so 16 bytes. With 4 characters or fewer
    // the length is 0, where a plain subtraction would wrap round. The view points into the line
    // and is good only while that line is unchanged.
    return {conference_line.bytes + start, end > start ? end - start : 0};
}

conference_verdict verdict_of(const bounded_text& conference_line, int16_t threshold,
                              selection_character selection) {
    if (is_not_used(conference_line)) return conference_verdict::not_used;
    // A level equal to the threshold still passes.
    if (level_of(conference_line).value > threshold)
        return conference_verdict::level_above_threshold;
    if (!selection.exists) return conference_verdict::no_selection_character;
    if (selection.byte == '1') return conference_verdict::admitted_by_one;
    if (selection.byte != '*') return conference_verdict::other_character;
    return has_star_flag(conference_line) ? conference_verdict::admitted_by_star
                                          : conference_verdict::star_without_flag;
}

bool pass_can_be_made_again(const text_file& conference_file) {
    return conference_file.kind == platform::file_kind::disk_file;
}

void start_conference_pass(text_file& conference_file) {
    if (pass_can_be_made_again(conference_file)) reopen(conference_file);
}

size_t next_line_number(size_t line_number) {
    return line_number <= max_text_length ? line_number + 1 : line_number;
}

void write_conference(text_file& conference_list_file, const bounded_text& conference_line,
                      conference_verdict verdict) {
    if (admitted(verdict)) {
        line_view name = conference_name(conference_line);
        write_line(conference_list_file, name.bytes, name.length);
    } else {
        write_line(conference_list_file, reinterpret_cast<const unsigned char*>(placeholder_line),
                   sizeof placeholder_line - 1);
    }
}

void begin_conferences(conference_cursor& cursor, text_file& conference_file,
                       const bounded_text& selection_string, int16_t threshold) {
    start_conference_pass(conference_file);
    cursor.conference_file = &conference_file;
    cursor.selection_string = &selection_string;
    cursor.threshold = threshold;
    cursor.count = 0;
    cursor.line_number = 0;
}

bool next_conference(conference_cursor& cursor) {
    if (at_end_of_file(*cursor.conference_file)) return false;
    read_line(*cursor.conference_file, cursor.line);
    ++cursor.count;
    cursor.line_number = next_line_number(cursor.line_number);
    cursor.selection = selection_character_of(*cursor.selection_string, cursor.line_number);
    cursor.verdict = verdict_of(cursor.line, cursor.threshold, cursor.selection);
    return true;
}

void conference_filter(text_file& conference_file, const bounded_text& selection_string,
                       int16_t threshold, text_file& conference_list_file) {
    conference_cursor cursor;
    do {
        begin_conferences(cursor, conference_file, selection_string, threshold);
        while (!pass_to_make_again(conference_list_file) && next_conference(cursor))
            write_conference(conference_list_file, cursor.line, cursor.verdict);
    } while (!end_pass(conference_list_file));
}
