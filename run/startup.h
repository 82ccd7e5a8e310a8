// The start of a run: the command line, the banner, the input files and the
// selection string.
#ifndef BRISKEL_RUN_STARTUP_H
#define BRISKEL_RUN_STARTUP_H

#include <stddef.h>

#include "run/run.h"

// Adds the parameters of one piece of the command line: every maximal run of
// bytes above 20h, each kept to its first 255 bytes.
void split_into_parameters(parameter_list& parameters, const unsigned char* bytes, size_t length);

// A command line with fewer than seven parameters: the usage or the version
// when it is only "--help" or "--version" (or "/?" where that is the custom),
// and exit code 0; else the one refusing line, and exit code 2.
int answer_short_command_line(const parameter_list& parameters);

// The banner, the list file and the conference file opened, the selection
// string read, and the conference list file's name.
void set_up(run_state& state);

#endif
