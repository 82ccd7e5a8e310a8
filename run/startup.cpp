#include "run/startup.h"

namespace {

const char missing_parameters_message[] =
    "STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!";
const char banner[] = " MORVAX`S BRISKEL WORKING...";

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

// Whether the parameter that `member` points at was cut when it was split off.
bool was_cut(const parameter_list& parameters, const bounded_text& member) {
    for (size_t i = 0; i < required_parameters; ++i)
        if (&(parameters.*in_command_line_order[i]) == &member) return parameters.cut[i];
    return false;
}

// A part of a name is added whole, or the name is marked as too long.
void add_to_name(file_name& name, const parameter_list& parameters, const bounded_text& part) {
    if (was_cut(parameters, part) || name.text.length + part.length > max_text_length)
        name.whole = false;
    text_append(name.text, part);
}

// The path prefix goes in front with nothing added between.
file_name prefixed(const parameter_list& parameters, const bounded_text& tail) {
    file_name name{{}, true};
    add_to_name(name, parameters, parameters.path_prefix);
    add_to_name(name, parameters, tail);
    return name;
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
            parameters.cut[parameters.count] = i - start > max_text_length;
        }
        if (parameters.count < UINT16_MAX) ++parameters.count;
    }
}

void refuse_command_line() { write_console_line(missing_parameters_message); }

void set_up(run_state& state) {
    const parameter_list& parameters = state.parameters;
    file_name list_file_name{{}, true};
    add_to_name(list_file_name, parameters, parameters.list_file_name);
    const file_name conference_file_name = prefixed(parameters, parameters.conference_file_name);
    const file_name selection_file_name = prefixed(parameters, parameters.selection_file_name);

    // The banner must not land in a file this run is about to read.
    if (platform::knows_standard_output_file) {
        refuse_standard_output_into(state.list_file, list_file_name);
        refuse_standard_output_into(state.conference_file, conference_file_name);
        refuse_standard_output_into(state.selection_file, selection_file_name);
    }

    write_console_line("");
    write_console_line(banner);

    open_for_reading(state.list_file, list_file_name);
    open_for_reading(state.conference_file, conference_file_name);
    open_for_reading(state.selection_file, selection_file_name);
    read_line(state.selection_file, state.selection_string);
    close(state.selection_file);

    file_name& output_name = state.conference_list_file_name;
    output_name = prefixed(parameters, parameters.output_name_first_part);
    add_to_name(output_name, parameters, parameters.output_name_second_part);
    bounded_text ending{};
    text_append(ending, ".DAT");
    add_to_name(output_name, parameters, ending);
}
