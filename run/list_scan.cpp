#include "run/list_scan.h"

#include "run/conference_filter.h"

namespace {
constexpr size_t key_window_length = 5;
}

key_field_view key_field_of(const unsigned char* list_line, size_t length) {
    size_t first_comma = find_byte(list_line, length, ',');
    // With no comma, the window is the line's first five bytes, which hold none.
    size_t window_start = first_comma < length ? first_comma + 1 : 0;
    size_t window_length = length - window_start;
    if (window_length > key_window_length) window_length = key_window_length;
    const unsigned char* window = list_line + window_start;
    size_t second_comma = find_byte_near(window, window_length, ',');
    return {window, second_comma < window_length ? second_comma : 0};
}

key_field_view key_field_of(const bounded_text& list_line) {
    return key_field_of(list_line.bytes, list_line.length);
}

key_search key_search_for(const bounded_text& key, bool by_pattern) {
    key_search search{&key, {}, false, key.length == 0 || key.length >= key_window_length};
    // A longer key matches no line; a CR or a Ctrl-Z, which no parameter holds,
    // would end a line or the file inside the pattern. Where the platform does
    // not search, the constant leaves the pattern out of the build.
    if (!platform::search_skips_lines || !by_pattern || key.length == 0 ||
        key.length >= key_window_length || text_find(key, carriage_return) < key.length ||
        text_find(key, end_of_file_mark) < key.length)
        return search;
    text_append(search.pattern, ",");
    text_append(search.pattern, key);
    text_append(search.pattern, ",");
    search.by_pattern = true;
    return search;
}

bool holds_key(const key_search& search, const unsigned char* list_line, size_t length) {
    key_field_view field = key_field_of(list_line, length);
    return text_equals(*search.key, field.bytes, field.length);
}

bool next_matching_line(text_file& list_file, const key_search& search, bounded_text& list_line) {
    if (search.matches_nothing) {
        // Still read to its end, so that a list file that cannot be read says so.
        read_to_end(list_file);
        return false;
    }
    // The constant, not only the flag, decides: where it is false the search is
    // no part of the build at all (it would not fit the DOS image).
    if (platform::search_skips_lines && search.by_pattern) {
        while (read_line_holding(list_file, search.pattern.bytes, search.pattern.length, list_line))
            if (holds_key(search, list_line.bytes, list_line.length)) return true;
        return false;
    }
    // Lines are looked at where they lie in the buffer; only a match is copied.
    while (!at_end_of_file(list_file)) {
        line_view line = read_line_in_place(list_file, list_line);
        if (holds_key(search, line.bytes, line.length)) {
            if (line.bytes != list_line.bytes) {
                text_clear(list_line);
                text_append(list_line, line.bytes, line.length);
            }
            return true;
        }
    }
    return false;
}

void list_scan(text_file& list_file, const bounded_text& key,
               const file_name& conference_list_file_name, text_file& conference_list_file,
               const conference_pass& pass) {
    const key_search search = key_search_for(key, true);
    bounded_text list_line{};
    while (next_matching_line(list_file, search, list_line)) {
        create_for_writing(conference_list_file, conference_list_file_name,
                           pass_can_be_made_again(*pass.conference_file));
        conference_filter(*pass.conference_file, *pass.selection_string, pass.threshold,
                          conference_list_file);
        close(conference_list_file);
        // Every pass writes the same bytes from the same conference file, so a
        // regular file written once in full is what every later pass would leave:
        // the rest of the list file is only read, for its read failures and its
        // end. A device or a pipe gets each pass. A conference file that is no
        // regular file cannot be read again: a later pass would find it empty,
        // or wait for a writer for ever.
        if (conference_list_file.kind == platform::file_kind::disk_file ||
            pass.conference_file->kind != platform::file_kind::disk_file) {
            read_to_end(list_file);
            return;
        }
    }
}
