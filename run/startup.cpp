#include "run/startup.h"

const char missing_parameters_message[] =
    "STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!";
const char banner[] = " MORVAX`S BRISKEL WORKING...";

namespace {

bool is_separator(unsigned char byte) { return byte <= 0x20; }

bounded_text parameter_list::*const in_command_line_order[required_parameters] = {
    &parameter_list::list_file_name,          &parameter_list::path_prefix,
    &parameter_list::conference_file_name,    &parameter_list::output_name_first_part,
    &parameter_list::output_name_second_part, &parameter_list::key,
    &parameter_list::selection_file_name,
};

void write_console_line(const char* text) {
    bounded_text line{};
    text_append(line, text);
    write_line(console(), line);
}

// The path prefix goes in front with nothing added between.
void prefixed(bounded_text& name, const parameter_list& parameters, const bounded_text& tail) {
    name = parameters.path_prefix;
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
            bounded_text& item = parameters.*in_command_line_order[parameters.count];
            text_clear(item);
            text_append(item, bytes + start, i - start);
        }
        if (parameters.count < UINT16_MAX) ++parameters.count;
    }
}

void refuse_command_line() { write_console_line(missing_parameters_message); }

void set_up(run_state& state) {
    const parameter_list& parameters = state.parameters;
    write_console_line("");
    write_console_line(banner);

    open_for_reading(state.list_file, parameters.list_file_name);

    bounded_text name{};
    prefixed(name, parameters, parameters.conference_file_name);
    open_for_reading(state.conference_file, name);

    prefixed(name, parameters, parameters.selection_file_name);
    open_for_reading(state.selection_file, name);
    read_line(state.selection_file, state.selection_string);
    close(state.selection_file);

    bounded_text& output_name = state.conference_list_file_name;
    prefixed(output_name, parameters, parameters.output_name_first_part);
    text_append(output_name, parameters.output_name_second_part);
    text_append(output_name, ".DAT");
}
