// The start of a run: the command line, the banner, the input files, and the
// exit code that ends the run.
#ifndef BRISKEL_RUN_STARTUP_H
#define BRISKEL_RUN_STARTUP_H

#include <stddef.h>
#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

constexpr int required_parameters = 7;

extern const char missing_parameters_message[];
extern const char banner[];

// Only the first seven parameters are ever read; the rest are only counted.
struct parameter_list {
    uint16_t count;  // stops at its maximum, which is far above seven
    bounded_text items[required_parameters];
};

// Adds the parameters of one piece of the command line: every maximal run of
// bytes above 20h, each kept to its first 255 bytes.
void split_into_parameters(parameter_list& parameters, const unsigned char* bytes, size_t length);
// Parameter n, counted from 1; only for n up to seven.
const bounded_text& parameter(const parameter_list& parameters, int n);

struct run_state {
    parameter_list parameters;
    text_file list_file;
    bounded_text path_prefix;
    text_file conference_file;
    text_file selection_file;  // open only while the selection string is read
    bounded_text selection_string;
    text_file conference_list_file;
    bounded_text key_field;
};

// The whole run on a command line already split; returns the exit code.
int run(run_state& state);

#endif
