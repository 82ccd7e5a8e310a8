#include "run/list_scan.h"

#include "run/conference_filter.h"

namespace {
constexpr size_t key_window_length = 5;
}

key_field_view key_field_of(const bounded_text& list_line) {
    size_t first_comma = text_find(list_line, ',');
    // With no comma, the window is the line's first five bytes, which hold none.
    size_t window_start = first_comma < list_line.length ? first_comma + 1 : 0;
    size_t window_length = list_line.length - window_start;
    if (window_length > key_window_length) window_length = key_window_length;
    const unsigned char* window = list_line.bytes + window_start;
    size_t second_comma = find_byte(window, window_length, ',');
    return {window, second_comma < window_length ? second_comma : 0};
}

void list_scan(text_file& list_file, const bounded_text& key,
               const bounded_text& conference_list_file_name, text_file& conference_list_file,
               const conference_pass& pass) {
    const text_file* const inputs[] = {&list_file, pass.conference_file};
    bounded_text list_line{};
    while (!at_end_of_file(list_file)) {
        read_line(list_file, list_line);
        key_field_view field = key_field_of(list_line);
        if (!text_equals(key, field.bytes, field.length)) continue;
        create_for_writing(conference_list_file, conference_list_file_name, inputs, 2);
        conference_filter(*pass.conference_file, *pass.selection_string, pass.threshold,
                          conference_list_file);
        close(conference_list_file);
    }
}
