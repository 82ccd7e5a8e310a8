#include "textfile/failure.h"
#include "textfile/text_file.h"

namespace {
text_file the_console;
}

text_file& console() { return the_console; }

void open_console() {
    text_file& file = the_console;
    file.name[0] = '\0';
    file.is_console = true;
    file.handle = platform::standard_output();
    file.position = file.fill = 0;
    file.state = file_state::writing;
    platform::error reason = 0;
    if (!platform::describe(file.handle, &file.kind, &reason))
        fail(file, file_operation::examine, reason);
}

void write_out_console() {
    if (the_console.state == file_state::writing) close(the_console);
}

void end_on_user_interrupt() {
    // Only the console is written out; any other file stays as it is this moment.
    text_file& file = the_console;
    if (file.state == file_state::writing && file.position > 0) {
        size_t pending = file.position;
        file.position = 0;
        platform::error ignored = 0;
        (void)platform::write(file.handle, file.buffer, pending, &ignored);
    }
    platform::exit_process(exit_user_interrupt);
}
