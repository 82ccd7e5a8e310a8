// One run of briskel: its state from start to end, the exit codes it ends with,
// and what a failed file operation or a user interrupt leads to.
#ifndef BRISKEL_RUN_RUN_H
#define BRISKEL_RUN_RUN_H

#include <stdint.h>

#include "textfile/bounded_text.h"
#include "textfile/text_file.h"

constexpr int exit_success = 0;
constexpr int exit_file_failure = 1;
constexpr int exit_too_few_parameters = 2;
constexpr int exit_user_interrupt = 255;

constexpr uint16_t required_parameters = 7;

// The seven parameters, in command-line order; those after them are only counted.
struct parameter_list {
    uint16_t count;  // stops at its maximum, which is far above seven
    bounded_text list_file_name;
    bounded_text path_prefix;  // put in front of the other names, but not the list file's
    bounded_text conference_file_name;
    bounded_text output_name_first_part;
    bounded_text output_name_second_part;
    bounded_text key;
    bounded_text selection_file_name;
    // By command-line position from 0: the parameter was longer than a bounded
    // text, so a file name made from it is refused.
    bool cut[required_parameters];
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

// A failure's reason in the words of the failure line, NUL-terminated, at most
// `capacity` - 1 bytes: what briskel-explain says of a create it judges.
void describe_failure(failure_cause cause, platform::error reason, char* text, size_t capacity);

// The whole run of this process: its command line, taken from the platform
// piece by piece and split, then the job; returns the exit code. The run's
// state lives in run.cpp, which owns what a failure or an interrupt leads to.
int run_process();
// The start that briskel and briskel-explain share: the run's state made new,
// the command line split, the console opened. `program` names the program in
// the failure lines.
run_state& begin_run(const char* program);

#endif
