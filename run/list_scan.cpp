#include "run/list_scan.h"

#include "run/conference_filter.h"
#include "textfile/text_file.h"

namespace {

constexpr size_t key_window_length = 5;

// At most four bytes: a loop beats a call.
bool same_bytes(key_field_view field, const bounded_text& key) {
    if (field.length != key.length) return false;
    for (size_t i = 0; i < field.length; ++i)
        if (field.bytes[i] != key.bytes[i]) return false;
    return true;
}

}  // namespace

key_field_view key_field_of(const bounded_text& list_line) {
    size_t first_comma = text_find(list_line, ',');
    size_t window_start = first_comma;  // as an index: the byte after the comma
    size_t window_length = list_line.length - window_start;
    if (window_length > key_window_length) window_length = key_window_length;
    const unsigned char* window = list_line.bytes + window_start;
    for (size_t i = 0; i < window_length; ++i)
        if (window[i] == ',') return {window, i};
    return {window, 0};
}

void name_conference_list_file(const bounded_text& path_prefix, const bounded_text& first_part,
                               const bounded_text& second_part, bounded_text& name) {
    name = path_prefix;
    text_append(name, first_part);
    text_append(name, second_part);
    text_append(name, ".DAT");
}

void list_scan(run_state& state) {
    const bounded_text& key = parameter(state.parameters, 6);
    const text_file* const inputs[] = {&state.list_file, &state.conference_file};
    bounded_text list_line{};
    bounded_text name{};
    while (!at_end_of_file(state.list_file)) {
        read_line(state.list_file, list_line);
        // Only a matching key field is ever read again, as the threshold: it is
        // kept only then.
        key_field_view field = key_field_of(list_line);
        if (!same_bytes(field, key)) continue;
        text_clear(state.key_field);
        text_append(state.key_field, field.bytes, field.length);
        name_conference_list_file(state.path_prefix, parameter(state.parameters, 4),
                                  parameter(state.parameters, 5), name);
        create_for_writing(state.conference_list_file, name, inputs, 2);
        conference_filter(state);
        close(state.conference_list_file);
    }
}
