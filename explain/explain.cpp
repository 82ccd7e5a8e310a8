#include "explain/explain.h"

#include "explain/looks.h"
#include "explain/report.h"
#include "run/list_scan.h"
#include "run/number.h"
#include "run/run.h"
#include "run/startup.h"

namespace {

const char explain_version_line[] = "briskel-explain " BRISKEL_VERSION;
// One line a string: each is written as a console line.
const char explain_usage[] =
    "usage: " BRISKEL_EXPLAIN_NAME
    " LISTFILE PREFIX CONFFILE NAME1 NAME2 KEY SELFILE\0"
    "Takes briskel's seven parameters and tells what briskel would do with them,\0"
    "why each conference is in the list or not, and what in the files looks wrong.\0"
    "It writes no file. Exit codes: 0 no warning, 3 a warning, 2 too few\0"
    "parameters, 1 a file could not be read. The manual: " BRISKEL_MANUAL ".";
const self_description explain_itself = {explain_version_line, explain_usage, sizeof explain_usage,
                                         true, true};

// What came in: said before the inputs are opened, since a name that cannot
// be opened ends the run, whose failure writes out what was said first.
void say_what_came_in(const run_state& state, bool board) {
    say(explain_version_line);
    say("");
    say_parameters(state.parameters);
    look_at_prefix(state.parameters.path_prefix);
    say_input("Reads the list file", state.list_file_name.text);
    say_input("  the conference file", state.conference_file_name.text);
    say_input("  the selection file", state.selection_file_name.text);
    say_output_name(state);
    if (!board) {
        say_key(state.parameters.key.text);
        return;
    }
    report_line every{};
    add(every, "every key of the list file (the key parameter is ignored)");
    say_item("The board", every);
}

}  // namespace

int explain_process() {
    run_state& state = begin_run("briskel-explain");
    // BRKEXPLN.COM has no room for the board beside its buffers in its one
    // segment: there "--board" is no option (the manual says so).
    bool board = false;
    if constexpr (!platform::one_segment) board = takes_the_board(state.parameters);
    if (state.parameters.count < required_parameters) {
        if (!asks_about_itself(state.parameters)) say_short_command_line(state.parameters);
        return answer_short_command_line(state.parameters, explain_itself);
    }
    name_files(state);
    say_what_came_in(state, board);
    tell_warnings_so_far("Warnings about the command line and the names:");
    open_inputs(state);
    size_t selection_line_length = last_line_length(state.selection_file);
    // A Ctrl-Z as the file's very first byte leaves the string empty too.
    bool selection_ended_inside = at_end_of_file(state.selection_file) &&
                                  ended_before_its_data(state.selection_file) &&
                                  (!end_mark_opens_a_line(state.selection_file) ||
                                   end_mark_is_the_first_byte(state.selection_file));
    close(state.selection_file);
    if constexpr (!platform::one_segment) {
        if (board) return explain_the_board(state, selection_line_length, selection_ended_inside);
    }
    const bounded_text& key = state.parameters.key.text;
    const key_search search = key_search_for(key, false);
    size_t matching = say_list_lines(state, search);

    // Judged as briskel's first matching line would create it; judged even
    // when no line matches, so that a refusal waiting for one is told.
    const file_name& output = state.conference_list_file_name;
    create_judgement judged = judge_create(state.conference_list_file, output,
                                           pass_can_be_made_again(state.conference_file));
    platform::file_kind output_kind = state.conference_list_file.kind;
    bool writes = matching != 0 && judged.verdict != create_verdict::refused;
    say_conferences(state, numeric_value(key), writes, selection_line_length,
                    selection_ended_inside);

    if (judged.verdict != create_verdict::refused)
        judged = finish_judging(state.conference_list_file);
    say_what_becomes_of_the_list(output, judged, output_kind, matching);
    // A name too long to be used is refused: what DOS would cut it to is beside the point.
    if (output.whole) look_at_output_name(output.text);

    bool warned = tell_warnings();
    write_out_console();
    return warned ? exit_warned : exit_success;
}
