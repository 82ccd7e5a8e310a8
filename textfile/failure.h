// What a failed file operation leads to, the same for every text line file and
// the console: the console is written out, one line names the file and the
// system's reason on standard error, a half-written output file is removed, and
// the process ends with exit code 1.
#ifndef BRISKEL_TEXTFILE_FAILURE_H
#define BRISKEL_TEXTFILE_FAILURE_H

#include "platform/platform.h"
#include "textfile/text_file.h"

enum class file_operation : uint8_t { open, create, reopen, read, write, close, examine };

constexpr int exit_success = 0;
constexpr int exit_file_failure = 1;
constexpr int exit_too_few_parameters = 2;
constexpr int exit_user_interrupt = 255;

[[noreturn]] void fail(const text_file& file, file_operation operation, platform::error reason);
[[noreturn]] void fail_as_input(const text_file& file);

// The file being written that is to go if the run fails before it is complete.
void watch_output(text_file* file);

#endif
