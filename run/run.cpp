#include "run/run.h"

#include "run/list_scan.h"
#include "run/number.h"
#include "run/startup.h"

namespace {

// The one run of this process. A failure or an interrupt that ends it from
// below finds here the list it may have to clear away.
run_state the_run;
// The program the failure lines name: briskel, or briskel-explain.
const char* program_name = "briskel";

// A failure line is short; a cut name or reason is better than none.
struct failure_line {
    char bytes[400];
    size_t length;
};

void append(failure_line& m, const char* text) {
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
        case file_operation::replace: return "replace ";
        case file_operation::examine: return "examine ";
        case file_operation::empty: return "empty ";
        case file_operation::remove: return "remove ";
    }
    return "use ";
}

// One line on standard error: what was being done, to which file (standard
// output when `name` is null), and why.
void tell_failure(const char* name, file_operation operation, failure_cause cause,
                  platform::error reason) {
    failure_line m{};
    append(m, program_name);
    append(m, ": cannot ");
    append(m, verb(operation));
    if (name == nullptr) {
        append(m, "standard output");
    } else {
        append(m, "\"");
        append(m, name);
        if (cause == failure_cause::name_too_long) append(m, "...");
        append(m, "\"");
    }
    if (operation == file_operation::open) append(m, " for reading");
    append(m, ": ");
    char words[200];
    describe_failure(cause, reason, words, sizeof words);
    append(m, words);
    platform::write_standard_error(m.bytes, m.length);
}

void tell_failure(const text_file& file, file_operation operation, failure_cause cause,
                  platform::error reason) {
    tell_failure(file.is_console ? nullptr : file.name, operation, cause, reason);
}

}  // namespace

void describe_failure(failure_cause cause, platform::error reason, char* text, size_t capacity) {
    const char* words = "";
    switch (cause) {
        case failure_cause::system_error: platform::describe_error(reason, text, capacity); return;
        case failure_cause::is_an_input: words = "it is one of the files this run reads"; break;
        case failure_cause::is_standard_output: words = "standard output goes to it"; break;
        case failure_cause::name_too_long: words = "the name is too long"; break;
        case failure_cause::never_written:
            words = "it is neither a file, a character device nor a pipe";
            break;
    }
    size_t n = 0;
    while (words[n] != '\0' && n + 1 < capacity) text[n] = words[n], ++n;
    text[n] = '\0';
}

void end_on_failed_operation(const text_file& file, file_operation operation, failure_cause cause,
                             platform::error reason) {
    // The banner must never be lost, unless the console itself is what failed.
    platform::error console_reason = 0;
    bool console_failed = !file.is_console && !write_out_console_quietly(&console_reason);
    tell_failure(file, operation, cause, reason);
    if (console_failed)
        tell_failure(console(), file_operation::write, failure_cause::system_error, console_reason);

    // A host must never take a half-written conference list for a whole one,
    // nor lose the list that stood before: only the new file goes.
    text_file& output = the_run.conference_list_file;
    file_operation step = file_operation::remove;
    platform::error step_reason = 0;
    // The new file that stays behind is named, so that it can be found. Where
    // the old list is gone already (DOS) and the new one cannot take its name,
    // the new file holds the only whole list.
    if (!discard(output, &step, &step_reason)) {
        const char* left =
            output.kind == platform::file_kind::disk_file ? platform::new_file_name() : output.name;
        if (step == file_operation::replace) {
            failure_line m{};
            append(m, program_name);
            append(m, ": the whole list is in \"");
            append(m, left);
            append(m, "\"");
            platform::write_standard_error(m.bytes, m.length);
        } else {
            tell_failure(left, step, failure_cause::system_error, step_reason);
        }
    }
    platform::exit_process(exit_file_failure);
}

namespace {

// An interrupted run leaves what stood under the list's name as it was, and
// says nothing: the console is written out and the new list goes.
void clean_up_quietly() {
    platform::error ignored = 0;
    (void)write_out_console_quietly(&ignored);
    file_operation step = file_operation::remove;
    (void)discard(the_run.conference_list_file, &step, &ignored);
}

}  // namespace

void end_on_user_interrupt() {
    clean_up_quietly();
    platform::exit_process(exit_user_interrupt);
}

void clean_up_before_termination() { clean_up_quietly(); }

run_state& begin_run(const char* program) {
    program_name = program;
    run_state& state = the_run;
    // Nothing of an earlier run in this process counts (only the tests run
    // more than one); the file buffers are left as they are.
    state.conference_list_file.state = file_state::closed;
    split_command_line(state.parameters, 0);
    open_console();
    return state;
}

int run_process() {
    run_state& state = begin_run("briskel");
    if (state.parameters.count < required_parameters)
        return answer_short_command_line(state.parameters, briskel_itself);
    set_up(state);
    list_scan(state.list_file, state.parameters.key.text, state.conference_list_file_name,
              state.conference_list_file,
              conference_pass{&state.conference_file, &state.selection_string,
                              numeric_value(state.parameters.key.text)});
    write_out_console();
    return exit_success;
}
