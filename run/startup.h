// The start of a run: the command line, the banner, the input files and the
// selection string.
#ifndef BRISKEL_RUN_STARTUP_H
#define BRISKEL_RUN_STARTUP_H

#include <stddef.h>

#include "run/run_state.h"

// Adds the parameters of one piece of the command line: every maximal run of
// bytes above 20h, each kept to its first 255 bytes.
void split_into_parameters(parameter_list& parameters, const unsigned char* bytes, size_t length);
// The whole command line, as the system hands it, split into `parameters`
// anew, its first `skipped` parameters left out (an option a program takes
// before briskel's seven).
void split_command_line(parameter_list& parameters, size_t skipped);
// The parameter in place `index` (from 0) of the seven, in command-line order.
const parameter& parameter_in_order(const parameter_list& parameters, size_t index);

// What a program says of itself: its version line, and its usage, one line a
// NUL-terminated string.
struct self_description {
    const char* version_line;
    const char* usage;
    size_t usage_size;
    bool usage_when_short;  // too few parameters get the usage, not the refusing line
    bool for_people;        // its lines end as the system's text lines do, not in CR LF
};
extern const self_description briskel_itself;

// A command line with fewer than seven parameters: the usage or the version
// when it is only "--help" or "--version" (or "/?" where that is the custom),
// and exit code 0; else the one refusing line (or the usage, where the program
// asks for it), and exit code 2. The console
// is written out: the run ends with the code returned.
int answer_short_command_line(const parameter_list& parameters, const self_description& program);
// Whether a short command line only asks the program about itself: "--help",
// "--version" (or "/?" where that is the custom) as its one parameter.
bool asks_about_itself(const parameter_list& parameters);

// The parts the list's name is joined from, in order: the path prefix and the
// two parts of the name, then list_name_ending.
constexpr size_t output_name_part_count = 3;
void output_name_parts(const parameter_list& parameters,
                       const bounded_text* (&parts)[output_name_part_count]);
extern const char list_name_ending[];  // ".DAT"

// The file names of the command line (the output's too), and the refusal of a
// standard output appended to an input: the start of a run before its banner.
void name_files(run_state& state);
// The inputs opened and the selection string read; the selection file is left
// open, at the end of its first line, for the caller to close.
void open_inputs(run_state& state);

// The banner, the list file and the conference file opened, the selection
// string read, and the conference list file's name.
void set_up(run_state& state);

#endif
