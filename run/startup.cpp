#include "run/startup.h"

namespace {

const char missing_parameters_message[] =
    "STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!";
const char banner[] = " MORVAX`S BRISKEL WORKING...";
// BRISKEL_VERSION comes from the build, which takes it from the project's one;
// so do the words of this system's users, BRISKEL_EXPLAIN_NAME and
// BRISKEL_MANUAL.
const char briskel_version_line[] = "briskel " BRISKEL_VERSION;
// One line a string: each is written as a console line.
const char briskel_usage[] =
    "usage: briskel LISTFILE PREFIX CONFFILE NAME1 NAME2 KEY SELFILE\0"
    "Writes PREFIX+NAME1+NAME2+.DAT, a line per line of PREFIX+CONFFILE: its name\0"
    "or @!@. Lines end in CR or CR LF, never in an LF alone.\0"
    "Exit codes: 0 done, 1 a file failed, 2 too few parameters, 255 interrupted.\0"
    "Why each conference is in the list or not: " BRISKEL_EXPLAIN_NAME
    ".\0"
    "The manual: " BRISKEL_MANUAL ".";

// Bytes are compared unsigned, so those from 80h up belong to a parameter.
bool is_separator(unsigned char byte) { return byte <= 0x20; }

// Entry n is the field for the parameter found when the count is n: with five counted already, the
// next one becomes the key.
parameter parameter_list::*const in_command_line_order[required_parameters] = {
    &parameter_list::list_file_name,          &parameter_list::path_prefix,
    &parameter_list::conference_file_name,    &parameter_list::output_name_first_part,
    &parameter_list::output_name_second_part, &parameter_list::key,
    &parameter_list::selection_file_name,
};

void write_console_line(const char* text, bool for_people = false) {
    bounded_text line{};
    text_append(line, text);
    if (for_people)
        write_text_line(console(), line.bytes, line.length);
    else
        write_line(console(), line);
}

// A part of a name is added whole, or the name is marked as too long.
void add_to_name(file_name& name, const parameter& part) {
    // Tested before the append, while the length is still the old one: with a limit of 255, 250
    // bytes and a part of 6 mark the name, 250 and 5 do not.
    if (part.cut || name.text.length + part.text.length > max_text_length) name.whole = false;
    text_append(name.text, part.text);
}

// A name begun anew from one part: as given, or after the path prefix, which
// goes in front with nothing added between.
void begin_name(file_name& name, const parameter_list& parameters, const parameter& part,
                bool after_prefix) {
    // begin_run leaves the names of an earlier run in place, so the length and the mark both start
    // afresh here.
    name.text.length = 0;
    name.whole = true;
    if (after_prefix) add_to_name(name, parameters.path_prefix);
    add_to_name(name, part);
}

}  // namespace

const self_description briskel_itself = {briskel_version_line, briskel_usage, sizeof briskel_usage,
                                         false, false};

namespace {

// The parameters of one piece, the first `*skipped` of them left out.
void split(parameter_list& parameters, const unsigned char* bytes, size_t length, size_t* skipped) {
    size_t i = 0;
    for (;;) {
        while (i < length && is_separator(bytes[i])) ++i;
        if (i == length) return;
        size_t start = i;
        while (i < length && !is_separator(bytes[i])) ++i;
        if (*skipped > 0) {
            --*skipped;
            continue;
        }
        if (parameters.count < required_parameters) {
            parameter& item = parameters.*in_command_line_order[parameters.count];
            text_clear(item.text);
            text_append(item.text, bytes + start, i - start);
            item.cut = i - start > max_text_length;
        }
        if (parameters.count < UINT16_MAX) ++parameters.count;
    }
}

}  // namespace

void split_into_parameters(parameter_list& parameters, const unsigned char* bytes, size_t length) {
    size_t none = 0;
    split(parameters, bytes, length, &none);
}

void split_command_line(parameter_list& parameters, size_t skipped) {
    parameters = parameter_list{};
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    for (int i = 0; platform::command_line_piece(i, &bytes, &length); ++i)
        split(parameters, bytes, length, &skipped);
}

const parameter& parameter_in_order(const parameter_list& parameters, size_t index) {
    return parameters.*in_command_line_order[index];
}

bool asks_about_itself(const parameter_list& parameters) {
    const bounded_text& only = parameters.list_file_name.text;
    return parameters.count == 1 &&
           (text_equals(only, reinterpret_cast<const unsigned char*>("--version"), 9) ||
            text_equals(only, reinterpret_cast<const unsigned char*>("--help"), 6) ||
            (platform::slash_question_is_help &&
             text_equals(only, reinterpret_cast<const unsigned char*>("/?"), 2)));
}

int answer_short_command_line(const parameter_list& parameters, const self_description& program) {
    int code = exit_success;
    if (parameters.count == 1 &&
        text_equals(parameters.list_file_name.text,
                    reinterpret_cast<const unsigned char*>("--version"), 9)) {
        // As GNU programs print it: the version, then who holds it and the licence.
        write_console_line(program.version_line, program.for_people);
        write_console_line("Copyright (C) 2026 the briskel developers", program.for_people);
        write_console_line("MIT License: free to use, change and pass on; NO WARRANTY.",
                           program.for_people);
    } else {
        bool asked = asks_about_itself(parameters);  // not for the version: for the usage
        if (!asked) code = exit_too_few_parameters;
        if (asked || program.usage_when_short) {
            const char* end = program.usage + program.usage_size;
            for (const char* line = program.usage; line < end; line += length_of(line) + 1)
                write_console_line(line, program.for_people);
        } else {
            write_console_line(missing_parameters_message);
        }
    }
    write_out_console();
    return code;
}

const char list_name_ending[] = ".DAT";

void output_name_parts(const parameter_list& parameters,
                       const bounded_text* (&parts)[output_name_part_count]) {
    parts[0] = &parameters.path_prefix.text;
    parts[1] = &parameters.output_name_first_part.text;
    parts[2] = &parameters.output_name_second_part.text;
}

void name_files(run_state& state) {
    const parameter_list& parameters = state.parameters;
    begin_name(state.list_file_name, parameters, parameters.list_file_name, false);
    begin_name(state.conference_file_name, parameters, parameters.conference_file_name, true);
    begin_name(state.selection_file_name, parameters, parameters.selection_file_name, true);
    file_name& output_name = state.conference_list_file_name;
    begin_name(output_name, parameters, parameters.output_name_first_part, true);
    add_to_name(output_name, parameters.output_name_second_part);
    parameter ending{};
    text_append(ending.text, list_name_ending);
    add_to_name(output_name, ending);

    // Nothing may land in a file this run is about to read.
    if (platform::knows_standard_output_file) {
        refuse_standard_output_into(state.list_file, state.list_file_name);
        refuse_standard_output_into(state.conference_file, state.conference_file_name);
        refuse_standard_output_into(state.selection_file, state.selection_file_name);
    }
}

void open_inputs(run_state& state) {
    open_for_reading(state.list_file, state.list_file_name);
    open_for_reading(state.conference_file, state.conference_file_name);
    open_for_reading(state.selection_file, state.selection_file_name);
    read_line(state.selection_file, state.selection_string);
}

void set_up(run_state& state) {
    name_files(state);
    write_console_line("");
    write_console_line(banner);
    open_inputs(state);
    close(state.selection_file);
}
