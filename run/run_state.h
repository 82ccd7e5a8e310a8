// The bottom of run/: the state of one run, the parameters by name, and the
// exit codes a run ends with. The stages take what they use from here.
#ifndef BRISKEL_RUN_RUN_STATE_H
#define BRISKEL_RUN_RUN_STATE_H

#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

constexpr int exit_success = 0;
constexpr int exit_file_failure = 1;
constexpr int exit_too_few_parameters = 2;
constexpr int exit_user_interrupt = 255;

constexpr uint16_t required_parameters = 7;

// One parameter as the command line gave it: its first 255 bytes, and whether
// there were more, so that a file name made from it is refused, not cut.
struct parameter {
    bounded_text text;
    bool cut;
};

// The seven parameters, in command-line order; those after them are only counted.
struct parameter_list {
    uint16_t count;  // stops at its maximum, which is far above seven
    parameter list_file_name;
    parameter path_prefix;  // put in front of the other names, but not the list file's
    parameter conference_file_name;
    parameter output_name_first_part;
    parameter output_name_second_part;
    parameter key;
    parameter selection_file_name;
};

struct run_state {
    parameter_list parameters;
    text_file list_file;
    text_file conference_file;
    text_file selection_file;  // open only while the selection string is read
    bounded_text selection_string;
    file_name list_file_name;             // as given
    file_name conference_file_name;       // after the path prefix
    file_name selection_file_name;        // after the path prefix
    file_name conference_list_file_name;  // path prefix + the two parts + ".DAT"
    text_file conference_list_file;
};

#endif
