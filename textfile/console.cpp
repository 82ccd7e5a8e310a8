#include "textfile/text_file.h"

namespace {
text_file the_console;
}

text_file& console() { return the_console; }

void open_console() {
    text_file& file = the_console;
    file.name[0] = '\0';
    file.is_console = true;
    file.out.pending = 0;
    file.out.mode = writer_mode::writing;
    platform::error reason = 0;
    if (!platform::open_standard_output(&file.handle, &file.kind, &reason))
        end_on_failed_operation(file, file_operation::examine, failure_cause::system_error, reason);
    file.state = file_state::writing;
}

void write_out_console() {
    if (the_console.state == file_state::writing) close(the_console);
}

bool write_out_console_quietly(platform::error* reason) {
    text_file& file = the_console;
    if (file.state != file_state::writing) return true;
    file.state = file_state::closed;
    size_t pending = file.out.pending;
    file.out.pending = 0;
    if (pending == 0) return true;
    return platform::write(file.handle, file.buffer, pending, reason);
}
