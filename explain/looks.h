// What each part of briskel-explain asks of the others: the report's items,
// what any input's lines may show, and each input's look, said in the order
// the report tells them. Included by explain/*.cpp only.
#ifndef BRISKEL_EXPLAIN_LOOKS_H
#define BRISKEL_EXPLAIN_LOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/run_state.h"
#include "textfile/create_judgement.h"

// Where the values of the first lines begin.
constexpr size_t value_column = 24;
// Where a conference line's reason begins: after its number, verdict and name.
constexpr size_t reason_column = 6 + 9 + (name_last_column - name_first_column + 1) + 1;

// The report's items (lines.cpp): "What        value", and "5-12", columns as
// a sysop counts them.
void say_item(const char* what, const report_line& value);
void add_columns(report_line& line, size_t first, size_t last);

// What every input's bytes and lines may show (lines.cpp).
bool begins_with_byte_order_mark(const unsigned char* bytes, size_t length);
void look_at_encoding(const bounded_text& file, const unsigned char* bytes, size_t length);
void look_at_line(const bounded_text& file, const unsigned char* bytes, size_t length,
                  size_t line_length, size_t number);
void look_at_end(text_file& file, const bounded_text& name, size_t lines);
// The bytes past the first of each whole UTF-8 sequence in bytes[0, length):
// how many columns fewer a terminal that shows UTF-8 takes for them.
size_t utf8_extra_bytes(const unsigned char* bytes, size_t length);

// The names and parameters as they came in (names.cpp).
void say_parameters(const parameter_list& parameters);
void look_at_prefix(const parameter& prefix);
// A command line with fewer than seven: those that came in, numbered, and
// which are missing.
void say_short_command_line(const parameter_list& parameters);
void say_input(const char* what, const bounded_text& name);
void say_output_name(const run_state& state);
void look_at_output_name(const bounded_text& name);
void say_what_becomes_of_the_list(const file_name& output, const create_judgement& judged,
                                  platform::file_kind kind, size_t matching);

// The list file (list_file.cpp): what any of its lines may show whatever the
// key; the key, then its lines; how many carry it.
void look_at_list_line(const bounded_text& name, line_view line, size_t line_length, size_t number);
void say_key(const bounded_text& key);
size_t say_list_lines(run_state& state, const key_search& search);

// A conference line's own fields (conference_line.cpp): its level as the
// verdict reads it, its star flag where * does not see it, and the rest.
void look_at_level(const bounded_text& file, const bounded_text& line, const level_reading& level,
                   size_t number);
void look_at_star_flag(const bounded_text& file, const bounded_text& line,
                       conference_verdict verdict, size_t number);
void look_at_conference(const bounded_text& file, const bounded_text& line, size_t line_length,
                        size_t number);

// The conference file's verdicts (conference_file.cpp), and what the selection
// string holds for them (selection_file.cpp).
void say_conferences(run_state& state, int16_t threshold, bool writes, size_t selection_line_length,
                     bool selection_ended_inside);
void look_at_selection(const run_state& state, size_t conferences, size_t line_length,
                       bool ended_inside);
void look_for_swapped_files(const run_state& state, const bounded_text& first_conference,
                            size_t conferences);

// The whole board (board.cpp): whether the command line asks for it with
// "--board" before briskel's seven parameters (then taken again without it),
// and the report of every key at once, the inputs open.
bool takes_the_board(parameter_list& parameters);
int explain_the_board(run_state& state, size_t selection_line_length, bool selection_ended_inside);

#endif
