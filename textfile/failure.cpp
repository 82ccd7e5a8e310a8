#include "textfile/failure.h"

#include "textfile/bounded_text.h"

namespace {

text_file* output_being_written = nullptr;

// A failure line is short; a cut name or reason is better than none.
struct message {
    char bytes[400];
    size_t length;
};

void add(message& m, const char* text) {
    while (*text != '\0' && m.length < sizeof m.bytes) m.bytes[m.length++] = *text++;
}

const char* verb(file_operation operation) {
    switch (operation) {
        case file_operation::open: return "cannot open ";
        case file_operation::create: return "cannot create ";
        case file_operation::reopen: return "cannot reopen ";
        case file_operation::read: return "cannot read ";
        case file_operation::write: return "cannot write ";
        case file_operation::close: return "cannot close ";
        case file_operation::examine: return "cannot examine ";
    }
    return "cannot use ";
}

[[noreturn]] void end_run(const text_file& file, file_operation operation, const char* reason) {
    // The console first: its banner must never be lost, unless the console itself
    // is what failed.
    if (!file.is_console) write_out_console();

    message m{};
    add(m, "briskel: ");
    add(m, verb(operation));
    if (file.is_console) {
        add(m, "standard output");
    } else {
        add(m, "\"");
        add(m, file.name);
        add(m, "\"");
    }
    if (operation == file_operation::open) add(m, " for reading");
    add(m, ": ");
    add(m, reason);
    platform::write_standard_error(m.bytes, m.length);

    // A host must never take a half-written conference list for a whole one.
    text_file* output = output_being_written;
    output_being_written = nullptr;
    if (output != nullptr) {
        platform::error ignored = 0;
        if (output->state == file_state::writing) {
            output->state = file_state::closed;
            (void)platform::close(output->handle, &ignored);
        }
        // The run fails either way; the first reason is the one reported.
        if (output->kind == platform::file_kind::disk_file)
            (void)platform::remove(output->name, &ignored);
    }
    platform::exit_process(exit_file_failure);
}

}  // namespace

void watch_output(text_file* file) { output_being_written = file; }

void fail(const text_file& file, file_operation operation, platform::error reason) {
    char text[200];
    platform::describe_error(reason, text, sizeof text);
    end_run(file, operation, text);
}

void fail_as_input(const text_file& file) {
    end_run(file, file_operation::create, "it is one of the files this run reads");
}
