// The conference file: each line's verdict from the rule that writes
// briskel's lists, and its reason in words.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/number.h"

namespace {

// One conference line's verdict, from the rule that writes briskel's lists,
// and its reason in words.
void say_conference(size_t number, const bounded_text& line, conference_verdict verdict,
                    selection_character selection, int16_t threshold) {
    report_line out{};
    pad_to(out, number < 10 ? 4 : number < 100 ? 3 : number < 1000 ? 2 : number < 10000 ? 1 : 0);
    add_number(out, static_cast<long>(number));
    add(out, admitted(verdict) ? " admitted " : " @!@      ");
    line_view name = conference_name(line);
    add(out, name.bytes, name.length);
    // The reasons line up as a terminal that shows UTF-8 shows the names.
    pad_to(out,
           reason_column + (platform::one_segment ? 0 : utf8_extra_bytes(name.bytes, name.length)));
    long level = level_of(line).value;
    switch (verdict) {
        case conference_verdict::admitted_by_one:
        case conference_verdict::admitted_by_star:
            add(out, "level ");
            add_number(out, level);
            add(out, verdict == conference_verdict::admitted_by_one ? ", selection 1"
                                                                    : ", * and star flag 1");
            break;
        case conference_verdict::not_used:
            add(out, "NOT USED in columns ");
            add_columns(out, unused_marker_column, unused_marker_last_column);
            break;
        case conference_verdict::level_above_threshold:
            add(out, "level ");
            add_number(out, level);
            add(out, " above ");
            add_number(out, threshold);
            break;
        case conference_verdict::no_selection_character:
            add(out, "past the selection string");
            break;
        case conference_verdict::star_without_flag:
            add(out, "* but column ");
            add_number(out, static_cast<long>(star_flag_column));
            add(out, " holds ");
            if (line.length >= star_flag_column)
                add_byte(out, line.bytes[star_flag_column - 1]);
            else
                add(out, "nothing");
            break;
        case conference_verdict::other_character:
            add(out, "selection character ");
            add_byte(out, selection.byte);
            break;
    }
    say(out, reason_column);
}

// Every conference line, judged; when the list would be written, its lines go
// to the judged create, which compares them with the old list.
size_t list_conferences(run_state& state, int16_t threshold, bool writes,
                        bounded_text& first_line) {
    text_file& file = state.conference_file;
    const bounded_text& name = state.conference_file_name.text;
    conference_cursor cursor;
    begin_conferences(cursor, file, state.selection_string, threshold);
    while (next_conference(cursor)) {
        const size_t number = cursor.count;
        const bounded_text& line = cursor.line;
        if (number == 1) first_line = line;
        if (writes) write_conference(state.conference_list_file, line, cursor.verdict);
        say_conference(number, line, cursor.verdict, cursor.selection, threshold);
        look_at_conference(name, line, last_line_length(file), number);
        look_at_star_flag(name, line, cursor.verdict, number);
    }
    const size_t number = cursor.count;
    look_at_end(file, name, number);
    if (number == 0 && begin_warning(name, warning_kind::no_conference, 0))
        add_to_warning(
            "holds no conference line: every list is empty, and an old list is replaced by an "
            "empty one");
    return number;
}

}  // namespace

// Every conference's verdict, and what the selection string holds for them.
void say_conferences(run_state& state, int16_t threshold, bool writes, size_t selection_line_length,
                     bool selection_ended_inside) {
    say("");
    report_line heading{};
    add(heading, "Conferences (names from columns ");
    add_columns(heading, name_first_column, name_last_column);
    add(heading, "):");
    say(heading);
    bounded_text first_conference{};
    size_t conferences = list_conferences(state, threshold, writes, first_conference);
    report_line line{};
    add(line, "The selection string has ");
    add_number(line, state.selection_string.length);
    add(line, state.selection_string.length == 1 ? " character for " : " characters for ");
    add_number(line, static_cast<long>(conferences));
    add(line, conferences == 1 ? " conference line." : " conference lines.");
    say(line);
    look_at_selection(state, conferences, selection_line_length, selection_ended_inside);
    look_for_swapped_files(state, first_conference, conferences);
}
