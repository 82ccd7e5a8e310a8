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
    size_t second_comma = find_byte_near(window, window_length, ',');
    return {window, second_comma < window_length ? second_comma : 0};
}

key_search key_search_for(const bounded_text& key, bool by_pattern) {
    key_search search{&key, {}, false};
    // A longer key matches no line; a CR or a Ctrl-Z, which no parameter holds,
    // would end a line or the file inside the pattern.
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

namespace {

bool holds_key(const key_search& search, const bounded_text& list_line) {
    key_field_view field = key_field_of(list_line);
    return text_equals(*search.key, field.bytes, field.length);
}

}  // namespace

bool next_matching_line(text_file& list_file, const key_search& search, bounded_text& list_line) {
    if (platform::search_skips_lines && search.by_pattern) {
        while (read_line_holding(list_file, search.pattern.bytes, search.pattern.length, list_line))
            if (holds_key(search, list_line)) return true;
        return false;
    }
    while (!at_end_of_file(list_file)) {
        read_line(list_file, list_line);
        if (holds_key(search, list_line)) return true;
    }
    return false;
}

void list_scan(text_file& list_file, const bounded_text& key,
               const file_name& conference_list_file_name, text_file& conference_list_file,
               const conference_pass& pass) {
    const key_search search = key_search_for(key, platform::search_skips_lines);
    bounded_text list_line{};
    bool passes_done = false;
    while (next_matching_line(list_file, search, list_line)) {
        if (passes_done) continue;
        create_for_writing(conference_list_file, conference_list_file_name);
        conference_filter(*pass.conference_file, *pass.selection_string, pass.threshold,
                          conference_list_file);
        close(conference_list_file);
        // Every pass writes the same bytes from the same conference file, so a
        // regular file written once in full is what every later pass would leave;
        // a device or a pipe gets each pass. A conference file that is no regular
        // file cannot be read again: a later pass would find it empty, or wait
        // for a writer for ever.
        passes_done = conference_list_file.kind == platform::file_kind::disk_file ||
                      pass.conference_file->kind != platform::file_kind::disk_file;
    }
}
