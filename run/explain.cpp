/*
 * Prints a report on a set of parameters: the files, the threshold, what would become of the list,
 * a verdict with its reason for each conference, and then the warnings. explain_process runs the
 * steps in order; the scans gather file_findings while they read, and warn_of turns those into
 * warnings once a file is done. Warnings go through warn into one shared store and are printed
 * last, so each step that can warn must run before that point. The exit code rests on the same
 * count.
 */
#include "run/explain.h"

#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/number.h"
#include "run/run.h"
#include "run/startup.h"

namespace {

const char explain_version_line[] = "briskel-explain " BRISKEL_VERSION;
// One line a string: each is written as a console line.
const char explain_usage[] =
    "usage: briskel-explain LISTFILE PREFIX CONFFILE NAME1 NAME2 KEY SELFILE\0"
    "Tells what briskel would do with the same parameters and why each conference\0"
    "is in the list or not, and warns of what in the files looks wrong. It writes\0"
    "no file. Exit codes: 0 no warning, 3 a warning, 1 a file could not be read,\0"
    "2 too few parameters. The manual: man briskel, or BRISKEL.TXT.";
// The size is passed along because the usage text holds a NUL after each line but the last, and a
// plain string read would stop at the first.
const self_description explain_itself = {explain_version_line, explain_usage, sizeof explain_usage};

// Columns of a conference line, counted from 1 as a sysop counts them.
constexpr size_t last_column_read = 37;
// Both end columns count: 35 - 5 + 1 = 31.
constexpr size_t name_width = 31;  // columns 5-35

// The warnings wait until the conferences are listed.
constexpr size_t max_warnings = 16;
bounded_text warnings[max_warnings];
size_t warning_count = 0;   // those kept
size_t warnings_given = 0;  // all of them

void add(bounded_text& line, const char* text) { text_append(line, text); }

// The old length is noted before the append so that only the new bytes are filtered. Bytes from
// 0x80 up pass unchanged. Text taken from files or parameters should come through here, since the
// overload for plain strings does not filter.
void add(bounded_text& line, const unsigned char* bytes, size_t length) {
    size_t start = line.length;
    text_append(line, bytes, length);
    // Control bytes would move the reader's cursor: shown as a dot.
    for (size_t i = start; i < line.length; ++i)
        if (line.bytes[i] < 0x20 || line.bytes[i] == 0x7F) line.bytes[i] = '.';
}

void add(bounded_text& line, const bounded_text& text) { add(line, text.bytes, text.length); }

// Digits come out lowest first and are appended backwards: -305 is stored as 5, 0, 3 and written
// as "-305". The magnitude is formed in unsigned arithmetic because negating the lowest long would
// overflow, and the count test keeps the loop inside the array.
void add_number(bounded_text& line, long value) {
    unsigned char digits[12];
    size_t count = 0;
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do digits[count++] = static_cast<unsigned char>('0' + magnitude % 10);
    while ((magnitude /= 10) != 0 && count < sizeof digits);
    if (value < 0) add(line, "-");
    while (count > 0) text_append(line, &digits[--count], 1);
}

// The character goes through the filtering add, so a control byte shows as '.' between the quotes.
void add_character(bounded_text& line, unsigned char character) {
    add(line, "'");
    add(line, &character, 1);
    add(line, "'");
}

// Does nothing when the line already reaches the column, so an overlong label runs straight into
// what follows. The loop ends only when the length reaches the column, which must therefore be one
// that a bounded_text can hold. The size less 1 leaves out the NUL that ends the blanks.
void pad_to(bounded_text& line, size_t column) {
    static const unsigned char blanks[] = "                                                ";
    while (line.length < column) {
        size_t missing = column - line.length;
        text_append(line, blanks, missing < sizeof blanks - 1 ? missing : sizeof blanks - 1);
    }
}

void say(const bounded_text& line) { write_line(console(), line); }

void say(const char* text) {
    bounded_text line{};
    add(line, text);
    say(line);
}

// "FILE line N: " in front of a warning about a file's line; "" when there is
// no file.
bounded_text warning_about(const file_name& file, size_t line_number) {
    bounded_text line{};
    add(line, "  ");
    if (file.text.length == 0) return line;
    add(line, file.text);
    if (line_number != 0) {
        add(line, " line ");
        add_number(line, static_cast<long>(line_number));
    }
    add(line, ": ");
    return line;
}

// A warning past the 16th is counted but not kept. With 20 warnings, 16 are printed and
// explain_process adds "and 4 more"; the exit code looks at warnings_given, which counts them all.
void warn(const bounded_text& line) {
    if (warning_count < max_warnings) warnings[warning_count++] = line;
    ++warnings_given;
}

// What one file's lines showed.
struct file_findings {
    size_t lines;
    // Zero stands for no such line, here and in first_cut_line, which works because lines are
    // numbered from 1.
    size_t first_line_with_lf;
    size_t first_cut_line;
    size_t cut_lines;
    // The full length of the first cut line only; later ones just raise cut_lines.
    size_t cut_line_length;
    bool ended_early;  // a Ctrl-Z with data after it
};

void look_at_line(file_findings& found, const text_file& file, const bounded_text& line) {
    // Counted before the tests, so that the numbers stored below start at 1.
    ++found.lines;
    if (found.first_line_with_lf == 0 &&
        find_byte(line.bytes, line.length, line_feed) < line.length)
        found.first_line_with_lf = found.lines;
    // The bounded_text holds only what was kept of a line, so the cut shows in the file's own
    // line_length. That speaks of the line read last, so this must be called once after each read
    // and before the next.
    if (file.line_length > max_text_length) {
        if (found.cut_lines++ == 0) {
            found.first_cut_line = found.lines;
            found.cut_line_length = file.line_length;
        }
    }
}

// Gives at most one warning of each kind for a file, whatever the number of lines concerned, so
// that one bad file does not fill the store. With 4 cut lines the first is named and the text ends
// "(and in 3 more lines)".
void warn_of(const file_findings& found, const file_name& name) {
    if (found.first_line_with_lf != 0) {
        bounded_text line = warning_about(name, found.first_line_with_lf);
        add(line, "holds an LF: with LF line ends a file is one line");
        warn(line);
    }
    if (found.cut_lines != 0) {
        bounded_text line = warning_about(name, found.first_cut_line);
        add(line, "has ");
        add_number(line, static_cast<long>(found.cut_line_length));
        add(line, " characters; all after the 255th are cut");
        if (found.cut_lines > 1) {
            add(line, " (and in ");
            add_number(line, static_cast<long>(found.cut_lines - 1));
            add(line, " more lines)");
        }
        warn(line);
    }
    if (found.ended_early) {
        bounded_text line = warning_about(name, found.lines != 0 ? found.lines : 1);
        add(line, "a Ctrl-Z ends the file here; what follows is never read");
        warn(line);
    }
}

// The list file: its lines, those that carry the key, the first of them.
struct list_findings {
    file_findings file;
    size_t matching;
    size_t first_matching;
};

list_findings scan_list(text_file& list_file, const bounded_text& key) {
    list_findings found{};
    bounded_text line{};
    while (!at_end_of_file(list_file)) {
        read_line(list_file, line);
        look_at_line(found.file, list_file, line);
        key_field_view field = key_field_of(line);
        // The count rises only when the key matched, and the line is noted only while the count
        // was still 0. look_at_line has already counted this line, so the number is right.
        if (text_equals(key, field.bytes, field.length) && found.matching++ == 0)
            found.first_matching = found.file.lines;
    }
    found.file.ended_early = ended_before_its_data(list_file);
    return found;
}

void say_file(const char* what, const file_name& name) {
    bounded_text line{};
    add(line, what);
    pad_to(line, 24);
    add(line, name.text);
    if (!name.whole) add(line, "...");
    say(line);
}

// The key as the number rule reads it.
void say_key(const bounded_text& key) {
    // This reading and numeric_value share one parser, so the threshold shown is the one used. The
    // key 70000 is reported as cut to 16 bits with a threshold of 4464, which is 70000 - 65536.
    number_reading number = read_number(key.bytes, key.length);
    bounded_text line{};
    add(line, "The key");
    pad_to(line, 24);
    add(line, key);
    if (!number.is_number) {
        add(line, ", no number: the threshold is 0");
    } else {
        add(line, number.hexadecimal ? ", hexadecimal" : "");
        add(line, number.cut ? ", cut to 16 bits" : "");
        add(line, ": the threshold is ");
        add_number(line, number.value);
    }
    say(line);
}

// What becomes of the list, and why.
void say_what_becomes_of_the_list(const run_state& state, const list_findings& found,
                                  bool key_can_match) {
    const file_name& output = state.conference_list_file_name;
    bounded_text line{};
    add(line, "The list");
    pad_to(line, 24);
    // Guards the copy below, as the array has room for max_name_length bytes and a NUL. An
    // unusable name leaves the array empty, and the order of the branches keeps that empty name
    // from the platform's tests.
    bool usable = output.whole && output.text.length <= platform::max_name_length;
    char name[platform::max_name_length + 1] = {};
    if (usable) {
        __builtin_memcpy(name, output.text.bytes, output.text.length);
        name[output.text.length] = '\0';
    }
    bool is_output = false;
    // Needed by the call but not looked at: when the question about standard output fails, the
    // list is reported as written.
    platform::error ignored = 0;
    // Comes before every test of the name, because list_scan creates the list only at a matching
    // line; without one the name does not matter.
    if (!key_can_match || found.matching == 0) {
        add(line, "left as it is: no list line carries the key");
    } else if (!usable) {
        add(line, "refused: its name is too long");
    } else if (platform::names_a_file_read(name)) {
        add(line, "refused: it is one of the files briskel reads");
        // An empty file_name leaves out the "FILE line N: " part. A name that is too long gets no
        // warning in its branch above, since warn_of_output_name gives it.
        bounded_text warning = warning_about(file_name{}, 0);
        add(warning, "the list's name is one of the files briskel reads");
        warn(warning);
    } else if (platform::knows_standard_output_file &&
               platform::is_standard_output(name, &is_output, &ignored) && is_output) {
        add(line, "refused: standard output goes to it");
    } else {
        add(line, "written, in place of any list under its name");
    }
    say(line);
}

// The warnings of the output's name, which briskel judges at the first match.
void warn_of_output_name(const file_name& output) {
    // Warned of even when no list line carries the key, unlike the refusal in
    // say_what_becomes_of_the_list.
    if (!output.whole || output.text.length > platform::max_name_length) {
        bounded_text line = warning_about(file_name{}, 0);
        add(line, "the list's name is longer than ");
        add_number(line, static_cast<long>(platform::max_name_length));
        add(line, " characters: briskel refuses it");
        warn(line);
    }
    // The last part of the name, as DOS would cut it to 8.3.
    size_t start = 0;
    // Leaves start just after the last separator. The colon counts as one, so C:LIST.TXT gives
    // LIST.TXT.
    for (size_t i = 0; i < output.text.length; ++i)
        if (output.text.bytes[i] == '/' || output.text.bytes[i] == '\\' ||
            output.text.bytes[i] == ':')
            start = i + 1;
    const unsigned char* part = output.text.bytes + start;
    size_t length = output.text.length - start;
    size_t dot = find_byte(part, length, '.');
    // With no dot, find_byte gives the length, so a long name without an extension is caught too
    // and nothing is added after its first 8 characters. CONFERENCES.LST has its dot at 11 and is
    // shown as CONFEREN.LST.
    if (dot > 8) {
        bounded_text line = warning_about(file_name{}, 0);
        add(line, "on DOS the list's name ");
        add(line, part, length);
        add(line, " is cut to 8.3: ");
        add(line, part, 8);
        add(line, part + dot, length - dot);
        warn(line);
    }
}

// One conference line's verdict, from the rule that writes briskel's lists,
// and its reason in words.
void say_conference(size_t number, const bounded_text& line, const bounded_text& selection_string,
                    int16_t threshold) {
    // The line counter stops where no selection character reaches.
    size_t counted = number <= max_text_length ? number : max_text_length + 1;
    unsigned char selection = selection_character(selection_string, counted);
    bool in_list = admitted(line, threshold, selection);
    int16_t line_level = level(line);
    bounded_text out{};
    // Sets the number flush right in five columns: 7 gets four blanks, 42 gets three.
    pad_to(out, number < 10 ? 4 : number < 100 ? 3 : number < 1000 ? 2 : number < 10000 ? 1 : 0);
    add_number(out, static_cast<long>(number));
    add(out, in_list ? " admitted " : " @!@      ");
    bounded_text name = conference_name(line);
    add(out, name);
    // Five columns of number, a blank and nine of verdict make 15; the name's 31 and one more
    // blank put the reason at offset 47 on every line with a number of up to five digits.
    pad_to(out, 6 + 9 + name_width + 1);
    // The first tests stand in the order verdict_of uses, so the reason named is the one that
    // decides. A NOT USED line whose level is also too high is reported as NOT USED.
    if (is_not_used(line)) {
        add(out, "NOT USED in columns 5-12");
    } else if (line_level > threshold) {
        add(out, "level ");
        add_number(out, line_level);
        add(out, " above ");
        add_number(out, threshold);
    } else if (selection == 0) {
        add(out, "past the selection string");
    } else if (selection == '*' && !in_list) {
        add(out, "* but column 37 holds ");
        if (line.length >= last_column_read)
            add_character(out, line.bytes[last_column_read - 1]);
        else
            add(out, "nothing");
    } else if (!in_list) {
        add(out, "selection character ");
        add_character(out, selection);
    } else {
        add(out, "level ");
        add_number(out, line_level);
        add(out, selection == '*' ? ", * and star flag 1" : ", selection 1");
    }
    say(out);
}

// Prints every conference, then warns of what the whole file showed, and returns the number of
// lines read. As in start_conference_pass, only a disk file is reopened to start at its first
// line; anything else is read on from where it stands.
size_t list_conferences(run_state& state, int16_t threshold) {
    text_file& file = state.conference_file;
    if (file.kind == platform::file_kind::disk_file) reopen(file);
    file_findings found{};
    size_t first_bad_level = 0;
    size_t first_long_line = 0;
    bounded_text bad_level{};
    bounded_text line{};
    while (!at_end_of_file(file)) {
        read_line(file, line);
        look_at_line(found, file, line);
        say_conference(found.lines, line, state.selection_string, threshold);
        size_t level_length = level_text_length(line);
        // A text as long as the line means there was no blank, which counts as level 0 without a
        // warning. A line that starts with a blank does warn, because an empty text is no number.
        if (first_bad_level == 0 && level_length < line.length &&
            !read_number(line.bytes, level_length).is_number) {
            first_bad_level = found.lines;
            // Copied because the next read overwrites the line, while the warning is put together
            // after the loop.
            text_append(bad_level, line.bytes, level_length);
        }
        if (first_long_line == 0 && line.length > last_column_read) first_long_line = found.lines;
    }
    found.ended_early = ended_before_its_data(file);
    warn_of(found, state.conference_file_name);
    if (first_bad_level != 0) {
        bounded_text out = warning_about(state.conference_file_name, first_bad_level);
        add(out, "the level \"");
        add(out, bad_level);
        add(out, "\" is no number: it counts as 0");
        warn(out);
    }
    if (first_long_line != 0) {
        bounded_text out = warning_about(state.conference_file_name, first_long_line);
        add(out, "text after column 37 is never read");
        warn(out);
    }
    return found.lines;
}

void warn_of_selection_string(const run_state& state) {
    const bounded_text& selection = state.selection_string;
    size_t odd = 0;
    for (size_t i = 0; i < selection.length; ++i) {
        unsigned char c = selection.bytes[i];
        // A 0 admits nothing, just like the odd characters, but it is the expected way to say no
        // and so passes without a warning.
        if (c == '0' || c == '1' || c == '*') continue;
        // Only the first three are named, so that a wrong selection file cannot fill the warning
        // store by itself.
        if (odd++ < 3) {
            bounded_text line = warning_about(state.selection_file_name, 1);
            add(line, "character ");
            add_number(line, static_cast<long>(i + 1));
            add(line, ", ");
            add_character(line, c);
            add(line, ", admits nothing (1 and * do, 0 is no)");
            warn(line);
        }
    }
    file_findings found{};
    look_at_line(found, state.selection_file, selection);
    warn_of(found, state.selection_file_name);
}

}  // namespace

int explain_process() {
    run_state& state = begin_run("briskel-explain");
    // Settled before any file is named or opened, so a short command line gets only its answer.
    if (state.parameters.count < required_parameters)
        return answer_short_command_line(state.parameters, explain_itself);
    name_files(state);
    open_inputs(state);
    const bounded_text& key = state.parameters.key;
    const int16_t threshold = numeric_value(key);
    // No pattern is asked for: scan_list reads every line anyway to gather its findings, and only
    // matches_nothing is used here.
    const key_search search = key_search_for(key, false);

    say(explain_version_line);
    say("");
    say_file("Reads the list file", state.list_file_name);
    say_file("  the conference file", state.conference_file_name);
    say_file("  the selection file", state.selection_file_name);
    say_file("Writes the list", state.conference_list_file_name);
    say_key(key);

    list_findings found = scan_list(state.list_file, key);
    bounded_text line{};
    add(line, "Lines with the key");
    pad_to(line, 24);
    add_number(line, static_cast<long>(found.matching));
    add(line, " of ");
    add_number(line, static_cast<long>(found.file.lines));
    if (found.matching != 0) {
        add(line, ", the first is line ");
        add_number(line, static_cast<long>(found.first_matching));
    }
    say(line);
    say_what_becomes_of_the_list(state, found, !search.matches_nothing);
    warn_of(found.file, state.list_file_name);
    if (search.matches_nothing) {
        bounded_text out = warning_about(file_name{}, 0);
        add(out, "the key has ");
        add_number(out, key.length);
        add(out, " characters: no key field has more than 4");
        warn(out);
    }
    warn_of_output_name(state.conference_list_file_name);

    say("");
    say("Conferences (names from columns 5-35):");
    // Must come before the warnings are printed, since it adds to them, and before the next line,
    // which needs its count.
    size_t conferences = list_conferences(state, threshold);
    line = bounded_text{};
    add(line, "The selection string has ");
    add_number(line, state.selection_string.length);
    add(line, " characters for ");
    add_number(line, static_cast<long>(conferences));
    add(line, " conference lines.");
    say(line);
    warn_of_selection_string(state);

    say("");
    if (warnings_given == 0) {
        say("No warnings.");
    } else {
        say("Warnings:");
        for (size_t i = 0; i < warning_count; ++i) say(warnings[i]);
        if (warnings_given > warning_count) {
            line = bounded_text{};
            add(line, "  and ");
            add_number(line, static_cast<long>(warnings_given - warning_count));
            add(line, " more");
            say(line);
        }
    }
    write_out_console();
    return warnings_given == 0 ? exit_success : exit_warned;
}
