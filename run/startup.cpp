#include "run/startup.h"

#include "run/list_scan.h"
#include "textfile/failure.h"

const char missing_parameters_message[] =
    "STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!";
const char banner[] = " MORVAX`S BRISKEL WORKING...";

namespace {

bool is_separator(unsigned char byte) { return byte <= 0x20; }

void write_console_line(const char* text) {
    bounded_text line{};
    text_append(line, text);
    write_line(console(), line);
}

void join(bounded_text& name, const bounded_text& prefix, const bounded_text& tail) {
    name = prefix;
    text_append(name, tail);
}

}  // namespace

void split_into_parameters(parameter_list& parameters, const unsigned char* bytes, size_t length) {
    size_t i = 0;
    for (;;) {
        while (i < length && is_separator(bytes[i])) ++i;
        if (i == length) return;
        size_t start = i;
        while (i < length && !is_separator(bytes[i])) ++i;
        if (parameters.count < required_parameters) {
            bounded_text& item = parameters.items[parameters.count];
            text_clear(item);
            text_append(item, bytes + start, i - start);
        }
        if (parameters.count < UINT16_MAX) ++parameters.count;
    }
}

const bounded_text& parameter(const parameter_list& parameters, int n) {
    return parameters.items[n - 1];
}

int run(run_state& state) {
    open_console();
    if (state.parameters.count < required_parameters) {
        write_console_line(missing_parameters_message);
        write_out_console();
        return exit_too_few_parameters;
    }
    write_console_line("");
    write_console_line(banner);

    open_for_reading(state.list_file, parameter(state.parameters, 1));
    state.path_prefix = parameter(state.parameters, 2);

    bounded_text name{};
    join(name, state.path_prefix, parameter(state.parameters, 3));
    open_for_reading(state.conference_file, name);

    join(name, state.path_prefix, parameter(state.parameters, 7));
    open_for_reading(state.selection_file, name);
    read_line(state.selection_file, state.selection_string);
    close(state.selection_file);

    list_scan(state);
    write_out_console();
    return exit_success;
}
