// The names and parameters as they came in, and what becomes of the list
// under its name.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/run.h"
#include "run/startup.h"

namespace {

// The last part of the list's name, after its folder.
line_view last_part(const bounded_text& name) {
    size_t start = platform::last_part_start(name.bytes, name.length);
    return {name.bytes + start, name.length - start};
}

// DOS keeps eight characters of a name and three of its ending: the name DOS
// makes of a longer one, in `cut`; false when DOS keeps it whole. A name with
// two dots DOS takes not at all.
bool cut_by_dos(const bounded_text& name, report_line& cut, bool* two_dots) {
    line_view part = last_part(name);
    size_t dot = find_byte(part.bytes, part.length, '.');
    size_t ending = dot < part.length ? part.length - dot - 1 : 0;
    *two_dots = dot < part.length && find_byte(part.bytes + dot + 1, ending, '.') < ending;
    if (dot <= 8 && ending <= 3 && !*two_dots) return false;
    add(cut, part.bytes, dot < 8 ? dot : 8);
    if (dot < part.length) add(cut, part.bytes + dot, ending < 3 ? ending + 1 : 4);
    return true;
}

// What the command line's warnings are about. Constant-initialized, so that
// no guard (and no C++ runtime) is needed: the warnings keep a pointer to it.
constexpr bounded_text command_line_label = {16, "the command line"};

// Why a list that stands there is written over without a comparison, where
// the sysop would otherwise expect it left as it is.
const char* replaced_unread_words(platform::replaced_because why) {
    switch (why) {
        case platform::replaced_because::on_a_share:
            return ": on a network share, replaced at every run, never compared";
        case platform::replaced_because::not_the_users:
            return ": another user's file, replaced, never left standing as this user's list";
        default: return "";
    }
}

void add_failure(report_line& line, const create_judgement& judged) {
    char words[200];
    describe_failure(judged.cause, judged.reason, words, sizeof words);
    add(line, words);
}

// What DOS makes of a name longer than 8.3: `cut`, or none with two dots.
void add_what_dos_does(report_line& text, const report_line& cut, bool two_dots) {
    if (two_dots) {
        add(text, "the name has two dots: DOS takes no such name");
    } else {
        add(text, "DOS cuts the name to ");
        add(text, cut.bytes, cut.length);
    }
}

}  // namespace

// The list's name, where DOS is the system, is cut; elsewhere it is only a
// note, since DOS nodes may share the folder.
void look_at_output_name(const bounded_text& name) {
    report_line cut{};
    bool two_dots = false;
    if (!cut_by_dos(name, cut, &two_dots) || !begin_warning(name, warning_kind::output_name, 0))
        return;
    report_line text{};
    add_what_dos_does(text, cut, two_dots);
    if (!platform::names_are_8_3) {
        add(text, two_dots ? " (this system takes it)" : " (this system keeps it whole)");
        mark_as_note();
    }
    add_to_warning(text);
}

// An input's name as the header shows it: on DOS, with the name DOS reads
// instead of a longer one, which is also a warning.
void say_input(const char* what, const bounded_text& name) {
    report_line value{};
    add(value, name);
    report_line cut{};
    bool two_dots = false;
    if (platform::names_are_8_3 && cut_by_dos(name, cut, &two_dots)) {
        add(value, two_dots ? " (DOS takes no name with two dots)" : " (DOS reads ");
        if (!two_dots) {
            add(value, cut.bytes, cut.length);
            add(value, ")");
        }
        if (begin_warning(name, warning_kind::input_name, 0)) {
            report_line text{};
            add_what_dos_does(text, cut, two_dots);
            if (!two_dots) add(text, ": briskel reads that file, not this one; use the 8.3 name");
            add_to_warning(text);
        }
    }
    say_item(what, value);
}

// A path prefix that will not make the names it is meant to: a folder given
// without its separator ("LISTS" for "LISTS/"), or a backslash where the
// system's folders end at / alone (a DOS prefix on POSIX).
void look_at_prefix(const parameter& prefix) {
    const bounded_text& text = prefix.text;
    if (text.length == 0) return;
    bool backslash = !platform::ends_a_folder('\\') && text_find(text, '\\') < text.length;
    char name[max_text_length + 1];
    __builtin_memcpy(name, text.bytes, text.length);
    name[text.length] = '\0';
    bool folder =
        !platform::ends_a_folder(text.bytes[text.length - 1]) && platform::names_a_folder(name);
    if ((!backslash && !folder) || !begin_warning(command_line_label, warning_kind::prefix, 0))
        return;
    report_line line{};
    add(line, "the path prefix ");
    add(line, text);
    if (folder) {
        add(line, " is a folder: end it with ");
        add(line, platform::ends_a_folder('\\') ? "\\" : "/");
        add(line, ", or the names are joined to its name");
    } else {
        add(line, " holds a backslash, which is part of a name here: end the folders with /");
    }
    add_to_warning(line);
}

// What each parameter is, in the sysop's words.
const char* const parameter_roles[required_parameters] = {"the list file",
                                                          "the path prefix",
                                                          "the conference file",
                                                          "the list's name",
                                                          "the rest of the list's name",
                                                          "the key",
                                                          "the selection file"};

void add_role(report_line& line, size_t index) {
    add(line, " (");
    add(line, parameter_roles[index]);
    add(line, ")");
}

void say_short_command_line(const parameter_list& parameters) {
    report_line line{};
    add_number(line, parameters.count);
    add(line, parameters.count == 1 ? " parameter came in" : " parameters came in");
    add(line, parameters.count == 0 ? " of the seven:" : " of the seven, numbered:");
    say(line);
    for (size_t i = 0; i < parameters.count; ++i) {
        report_line given{};
        add(given, "  ");
        add_number(given, static_cast<long>(i + 1));
        add(given, " ");
        add(given, parameter_in_order(parameters, i).text);
        add_role(given, i);
        say(given, 4);
    }
    report_line missing{};
    add(missing, "  missing:");
    for (size_t i = parameters.count; i < required_parameters; ++i) {
        add(missing, i == parameters.count ? " " : ", ");
        add_number(missing, static_cast<long>(i + 1));
        add_role(missing, i);
    }
    say(missing, 4);
    say("");
}

// The command line as it came in, where it looks wrong: more than seven
// parameters (a blank inside a name splits it), or a quotation mark, which
// is part of a name here.
void say_parameters(const parameter_list& parameters) {
    size_t quoted = 0;
    for (size_t i = 0; i < required_parameters; ++i) {
        const bounded_text& text = parameter_in_order(parameters, i).text;
        if (text_find(text, '"') < text.length) ++quoted;
    }
    if (parameters.count <= required_parameters && quoted == 0) return;
    report_line value{};
    for (size_t i = 0; i < required_parameters; ++i) {
        if (i > 0) add(value, "  ");
        add_number(value, static_cast<long>(i + 1));
        add(value, " ");
        add(value, parameter_in_order(parameters, i).text);
    }
    if (parameters.count > required_parameters) {
        add(value, "  and ");
        add_number(value, static_cast<long>(parameters.count - required_parameters));
        add(value, " more, ignored");
    }
    say_item("The parameters", value);
    if (!begin_warning(command_line_label, warning_kind::parameters, 0)) return;
    report_line text{};
    if (parameters.count > required_parameters) {
        add_number(text, static_cast<long>(parameters.count));
        add(text, " parameters, those after the seventh ignored");
        add(text, quoted ? "; " : ": a blank inside a name splits it in two");
    }
    if (quoted) {
        add(text, "a quotation mark is part of the name it stands in: no name can hold a blank");
    }
    add_to_warning(text);
}

// The list's name as the parameters make it, whole even where it is too long
// to be used: its parts as the core joins them.
void say_output_name(const run_state& state) {
    report_line value{};
    if (state.conference_list_file_name.whole) {
        add(value, state.conference_list_file_name.text);
    } else {
        const bounded_text* parts[output_name_part_count];
        output_name_parts(state.parameters, parts);
        for (const bounded_text* part : parts) add(value, *part);
        add(value, list_name_ending);
    }
    say_item("Writes the list", value);
}

// What becomes of the list, and why; a create briskel would refuse is a
// warning, whether or not a line carries the key now.
void say_what_becomes_of_the_list(const file_name& output, const create_judgement& judged,
                                  platform::file_kind kind, size_t matching) {
    report_line line{};
    if (matching == 0) {
        add(line, "left as it is: no list line carries the key");
    } else {
        switch (judged.verdict) {
            case create_verdict::written:
                add(line,
                    kind == platform::file_kind::disk_file ? "written" : "written to the device");
                add(line, replaced_unread_words(judged.replaced));
                break;
            case create_verdict::left_as_it_is:
                add(line, "left as it is: it holds these very lines already");
                break;
            case create_verdict::written_if_read:
                add(line, "written to the pipe, if a program reads it then; else refused");
                break;
            case create_verdict::refused:
                add(line, "refused: ");
                add_failure(line, judged);
                break;
        }
    }
    say_item("The list", line);
    if (judged.verdict != create_verdict::refused ||
        !begin_warning(output.text, warning_kind::output_refused, 0))
        return;
    report_line text{};
    add(text, matching != 0 ? "briskel cannot create it (" : "briskel could not create it (");
    add_failure(text, judged);
    add(text, matching != 0 ? ") and ends with exit code 1"
                            : "): a list line with the key would end its run with exit code 1");
    add_to_warning(text);
}
