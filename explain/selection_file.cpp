// The selection string against the conference lines it stands for, and the
// two files given the other way round.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/number.h"

namespace {

// Selection characters that admit nothing: any but 0, 1 and *, up to the last
// conference; past it a character stands for none, which the length says.
void look_at_selection_characters(const bounded_text& name, const bounded_text& selection,
                                  size_t start, size_t conferences) {
    // Named up to six, the last of them after "and".
    constexpr size_t named = 6;
    size_t places[named];
    size_t odd_count = 0;
    // Past the last conference a character stands for none: the length says so.
    size_t judged = selection.length < conferences ? selection.length : conferences;
    for (size_t i = start; i < judged; ++i) {
        unsigned char c = selection.bytes[i];
        if (c == '0' || c == '1' || c == '*') continue;
        if (odd_count < named) places[odd_count] = i;
        ++odd_count;
    }
    if (odd_count > 0 && begin_warning(name, warning_kind::selection_characters, 1)) {
        size_t shown = odd_count < named ? odd_count : named;
        report_line text{};
        add(text, odd_count == 1 ? "character " : "characters ");
        for (size_t k = 0; k < shown; ++k) {
            add_list_separator(text, k, shown, odd_count);
            add_number(text, static_cast<long>(places[k] + 1));
            add(text, " (");
            add_byte(text, selection.bytes[places[k]]);
            add(text, ")");
        }
        add_left_out(text, shown, odd_count);
        add(text, odd_count == 1 ? " admits" : " admit");
        add(text, " nothing: 1 and * admit a conference, 0 keeps it out");
        add_to_warning(text);
    }
}

// The selection string's length against the conference lines.
void look_at_selection_length(const bounded_text& name, const bounded_text& selection,
                              size_t conferences) {
    // Blanks after the last conference's character change nothing.
    size_t meant = selection.length;
    while (meant > conferences && selection.bytes[meant - 1] == ' ') --meant;
    if (meant != conferences && conferences != 0 &&
        begin_warning(name, warning_kind::selection_length, 1)) {
        report_line text{};
        add(text, "the selection string has ");
        add_number(text, selection.length);
        add(text, selection.length == 1 ? " character for " : " characters for ");
        add_number(text, static_cast<long>(conferences));
        add(text, conferences == 1 ? " conference line: " : " conference lines: ");
        bool short_string = selection.length < conferences;
        size_t first = (short_string ? selection.length : conferences) + 1;
        size_t last = short_string ? conferences : selection.length;
        add(text, short_string ? (first == last ? "conference " : "conferences ")
                               : (first == last ? "character " : "characters "));
        add_number(text, static_cast<long>(first));
        if (first != last) {
            add(text, " to ");
            add_number(text, static_cast<long>(last));
        }
        if (short_string)
            add(text, first == last ? " is never admitted" : " are never admitted");
        else
            add(text, first == last ? " stands for no conference" : " stand for no conference");
        add_to_warning(text);
    }
}

// The conference and selection files given the other way round: the one
// line of the conference file reads like a selection string, and the
// selection string like a conference line.
bool reads_like_a_selection_string(const bounded_text& line) {
    if (line.length < 2) return false;
    for (size_t i = 0; i < line.length; ++i)
        if (line.bytes[i] != '0' && line.bytes[i] != '1' && line.bytes[i] != '*') return false;
    return true;
}

bool reads_like_a_conference_line(const bounded_text& line) {
    level_reading level = level_of(line);
    if (!level.has_blank || level.text_length == 0 ||
        !read_number(line.bytes, level.text_length).is_number)
        return false;
    line_view name = conference_name(line);
    for (size_t i = 0; i < name.length; ++i)
        if ((name.bytes[i] | 0x20) >= 'a' && (name.bytes[i] | 0x20) <= 'z') return true;
    return false;
}

}  // namespace

// The selection string against the conference lines it stands for.
void look_at_selection(const run_state& state, size_t conferences, size_t line_length,
                       bool ended_inside) {
    const bounded_text& selection = state.selection_string;
    const bounded_text& name = state.selection_file_name.text;
    look_at_line(name, selection.bytes, selection.length, line_length, 1);
    look_at_encoding(name, selection.bytes, selection.length);
    if (ended_inside && begin_warning(name, warning_kind::end_mark, 1))
        add_to_warning(selection.length == 0 && line_length == 0
                           ? "a Ctrl-Z is the first byte: the selection string is empty, so no "
                             "conference is admitted"
                           : "a Ctrl-Z ends the selection string here: what follows is never read");
    size_t start = 0;
    if (begins_with_byte_order_mark(selection.bytes, selection.length)) {
        start = 3;
        if (begin_warning(name, warning_kind::byte_order_mark, 1))
            add_to_warning(
                "begins with a UTF-8 byte-order mark: its 3 bytes are the first selection "
                "characters, so each conference gets the one meant for 3 lines above it");
    }
    look_at_selection_characters(name, selection, start, conferences);
    look_at_selection_length(name, selection, conferences);
}

void look_for_swapped_files(const run_state& state, const bounded_text& first_conference,
                            size_t conferences) {
    if (conferences != 1 || !reads_like_a_selection_string(first_conference) ||
        !reads_like_a_conference_line(state.selection_string) ||
        !begin_warning(state.conference_file_name.text, warning_kind::files_swapped, 0))
        return;
    add_to_warning(
        "reads like a selection file, and the selection file like a conference file: "
        "parameters 3 and 7 swapped?");
}
