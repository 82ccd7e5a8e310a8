#include "run/run.h"

#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/startup.h"

namespace {

// The run whose policies apply when a failure or an interrupt ends it.
run_state* current_run = nullptr;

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
        case file_operation::open: return "open ";
        case file_operation::create: return "create ";
        case file_operation::reopen: return "reopen ";
        case file_operation::read: return "read ";
        case file_operation::write: return "write ";
        case file_operation::close: return "close ";
        case file_operation::examine: return "examine ";
        case file_operation::empty: return "empty ";
        case file_operation::remove: return "remove ";
    }
    return "use ";
}

// One line on standard error: what was being done, to which file, and why.
void tell(const text_file& file, file_operation operation, failure_cause cause,
          platform::error reason) {
    message m{};
    add(m, "briskel: cannot ");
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
    switch (cause) {
        case failure_cause::system_error: {
            char words[200];
            platform::describe_error(reason, words, sizeof words);
            add(m, words);
            break;
        }
        case failure_cause::is_an_input: add(m, "it is one of the files this run reads"); break;
        case failure_cause::is_standard_output: add(m, "standard output goes to it"); break;
    }
    platform::write_standard_error(m.bytes, m.length);
}

}  // namespace

void end_on_failed_operation(const text_file& file, file_operation operation, failure_cause cause,
                             platform::error reason) {
    // The banner must never be lost, unless the console itself is what failed.
    platform::error console_reason = 0;
    bool console_failed = !file.is_console && !write_out_console_quietly(&console_reason);
    tell(file, operation, cause, reason);
    if (console_failed)
        tell(console(), file_operation::write, failure_cause::system_error, console_reason);

    // A host must never take a half-written conference list for a whole one.
    // A device or a pipe is left alone: what it took cannot be taken back.
    if (current_run != nullptr) {
        text_file& output = current_run->conference_list_file;
        file_operation step = file_operation::close;
        platform::error step_reason = 0;
        bool done = true;
        if (output.state == file_state::writing && output.kind == platform::file_kind::disk_file) {
            done = discard(output, &step, &step_reason);
        } else if (output.state == file_state::writing) {
            output.state = file_state::closed;
            done = platform::close(output.handle, &step_reason);
        } else if (&file == &output && operation == file_operation::close &&
                   output.kind == platform::file_kind::disk_file) {
            // Its close failed, so its last bytes may not have reached the disk.
            step = file_operation::remove;
            done = platform::remove_named(output.name, &step_reason);
        }
        if (!done) tell(output, step, failure_cause::system_error, step_reason);
    }
    platform::exit_process(exit_file_failure);
}

void end_on_user_interrupt() {
    // Only the console is written out; any other file stays as it is this moment.
    platform::error ignored = 0;
    (void)write_out_console_quietly(&ignored);
    platform::exit_process(exit_user_interrupt);
}

int run(run_state& state) {
    current_run = &state;
    open_console();
    if (state.parameters.count < required_parameters) {
        refuse_command_line();
        write_out_console();
        return exit_too_few_parameters;
    }
    set_up(state);
    list_scan(state.list_file, state.parameters.key, state.conference_list_file_name,
              state.conference_list_file,
              conference_pass{&state.conference_file, &state.selection_string,
                              numeric_value(state.parameters.key)});
    write_out_console();
    return exit_success;
}
