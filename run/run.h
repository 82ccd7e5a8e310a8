// The top of run/: one whole run of briskel, the start it shares with
// briskel-explain, and (in run.cpp) what a failed file operation or a user
// interrupt leads to.
#ifndef BRISKEL_RUN_RUN_H
#define BRISKEL_RUN_RUN_H

#include "run/run_state.h"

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
