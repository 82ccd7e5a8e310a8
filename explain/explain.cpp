#include "explain/explain.h"

#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/number.h"
#include "run/run.h"
#include "run/startup.h"

namespace {

const char explain_version_line[] = "briskel-explain " BRISKEL_VERSION;
// One line a string: each is written as a console line.
const char explain_usage[] =
    "usage: " BRISKEL_EXPLAIN_NAME
    " LISTFILE PREFIX CONFFILE NAME1 NAME2 KEY SELFILE\0"
    "Takes briskel's seven parameters and tells what briskel would do with them,\0"
    "why each conference is in the list or not, and what in the files looks wrong.\0"
    "It writes no file. Exit codes: 0 no warning, 3 a warning, 2 too few\0"
    "parameters, 1 a file could not be read. The manual: " BRISKEL_MANUAL ".";
const self_description explain_itself = {explain_version_line, explain_usage, sizeof explain_usage,
                                         true, true};

// Where the values of the first lines begin.
constexpr size_t value_column = 24;
// Where a conference line's reason begins: after its number, verdict and name.
constexpr size_t reason_column = 6 + 9 + (name_last_column - name_first_column + 1) + 1;

void say_item(const char* what, const report_line& value) {
    report_line line{};
    add(line, what);
    pad_to(line, value_column);
    add(line, value.bytes, value.length);
    say(line, value_column);
}

// "5-12": columns as a sysop counts them.
void add_columns(report_line& line, size_t first, size_t last) {
    add_number(line, static_cast<long>(first));
    add(line, "-");
    add_number(line, static_cast<long>(last));
}

bool begins_with_byte_order_mark(const unsigned char* bytes, size_t length) {
    return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

// A file saved as UTF-16 (Notepad's "Unicode"): a byte-order mark FF FE or
// FE FF, or a NUL in every second byte of its first line.
bool looks_like_utf16(const unsigned char* bytes, size_t length) {
    if (length >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return true;
    size_t looked = length < 16 ? length : 16;
    if (looked < 2) return false;
    for (size_t odd = 0; odd < 2; ++odd) {
        bool alternates = true;
        for (size_t i = 0; i + 1 < looked && alternates; i += 2)
            alternates = bytes[i + odd] == 0 && bytes[i + 1 - odd] != 0;
        if (alternates) return true;
    }
    return false;
}

void look_at_encoding(const bounded_text& file, const unsigned char* bytes, size_t length) {
    if (looks_like_utf16(bytes, length) && begin_warning(file, warning_kind::utf16, 1))
        add_to_warning(
            "saved as UTF-16 (\"Unicode\"), two bytes a character: save it as ANSI or ASCII "
            "text");
}

// What every file's lines may show: an LF inside a line, a line too long.
void look_at_line(const bounded_text& file, const unsigned char* bytes, size_t length,
                  size_t line_length, size_t number) {
    if (find_byte(bytes, length, line_feed) < length &&
        begin_warning(file, warning_kind::line_feed, number))
        add_to_warning("holds an LF: lines end at a CR, so LF line ends make one long line");
    if (line_length > max_text_length && begin_warning(file, warning_kind::long_line, number)) {
        report_line text{};
        add(text, "more than 255 characters (");
        add_number(text, static_cast<long>(line_length));
        add(text, " on line ");
        add_number(text, static_cast<long>(number));
        add(text, "): those after the 255th are never read");
        add_to_warning(text);
    }
}

// A Ctrl-Z that ends a file before its data does, at the line it stands on.
void look_at_end(text_file& file, const bounded_text& name, size_t lines) {
    if (!ended_before_its_data(file)) return;
    size_t line = end_mark_opens_a_line(file) || lines == 0 ? lines + 1 : lines;
    if (begin_warning(name, warning_kind::end_mark, line))
        add_to_warning("a Ctrl-Z ends the file here: what follows it is never read");
}

// Forms of a list line that carry the key as briskel never reads it: the usual
// ways a nightly export goes wrong.
enum list_form : uint8_t { in_quotes, with_blanks, between_semicolons, spelled_otherwise, forms };

struct list_findings {
    size_t lines;
    size_t matching;
    size_t first_matching;
    bounded_text first_text;  // the first matching line, as read
    size_t carrying[forms];   // lines that carry the key in each form
    size_t first_carrying[forms];
    unsigned char spelling[12];  // the first other spelling of the key's number
    size_t spelling_length;
};

// The second field of a line, between its first `separator` and its next.
line_view second_field(const unsigned char* line, size_t length, unsigned char separator) {
    size_t first = find_byte(line, length, separator);
    if (first >= length) return {line, 0};
    const unsigned char* field = line + first + 1;
    size_t rest = length - first - 1;
    return {field, find_byte(field, rest, separator)};
}

line_view without_blanks(line_view text) {
    while (text.length > 0 && text.bytes[0] == ' ') ++text.bytes, --text.length;
    while (text.length > 0 && text.bytes[text.length - 1] == ' ') --text.length;
    return text;
}

bool same_bytes(line_view text, const bounded_text& key) {
    return text_equals(key, text.bytes, text.length);
}

// Which form, if any, carries the key in this line; `ours` is the key read
// as a number, once for every line.
void look_for_the_key(list_findings& found, const bounded_text& key, const number_reading& ours,
                      const unsigned char* line, size_t length) {
    bool commas = find_byte(line, length, ',') < length;
    line_view field = second_field(line, length, commas ? ',' : ';');
    if (field.length == 0 || key.length == 0) return;
    int form = forms;
    line_view bare = without_blanks(field);
    if (!commas && same_bytes(bare, key)) {
        form = between_semicolons;
    } else if (bare.length == size_t{key.length} + 2 && bare.bytes[0] == '"' &&
               bare.bytes[bare.length - 1] == '"' && text_equals(key, bare.bytes + 1, key.length)) {
        form = in_quotes;
    } else if (same_bytes(bare, key) && !same_bytes(field, key)) {
        form = with_blanks;
    } else if (!same_bytes(field, key) && bare.length > 0) {
        number_reading theirs = read_number(bare.bytes, bare.length);
        if (theirs.is_number && ours.is_number && theirs.value == ours.value && !theirs.cut) {
            form = spelled_otherwise;
            if (found.carrying[form] == 0) {
                found.spelling_length =
                    bare.length < sizeof found.spelling ? bare.length : sizeof found.spelling;
                __builtin_memcpy(found.spelling, bare.bytes, found.spelling_length);
            }
        }
    }
    if (form == forms) return;
    if (found.carrying[form]++ == 0) found.first_carrying[form] = found.lines;
}

// When no line carries the key, whether the lines carry it in a form briskel
// does not read: said only then, since a level no user has is no mistake.
void look_at_list_forms(const list_findings& found, const bounded_text& name,
                        const bounded_text& key) {
    if (found.matching != 0) return;
    if (found.lines == 0) {
        if (begin_warning(name, warning_kind::list_form, 0))
            add_to_warning(
                "the file is empty: no line carries the key, and the list stays as it was "
                "(a failed export?)");
        return;
    }
    static const char* const how[forms] = {
        " (in quotes): the field is read as it stands, quotes and all",
        " (with blanks around it): the field is read as it stands, blanks and all",
        " between semicolons: the fields must be separated by commas",
        ", the same number spelled otherwise: the key field is compared as text"};
    for (int form = 0; form < forms; ++form) {
        if (found.carrying[form] == 0) continue;
        if (!begin_warning(name, warning_kind::list_form, found.first_carrying[form])) return;
        report_line text{};
        add(text, "no line carries the key ");
        add(text, key);
        add(text, "; ");
        add_number(text, static_cast<long>(found.carrying[form]));
        add(text, found.carrying[form] == 1 ? " line carries " : " lines carry ");
        if (form == in_quotes) {
            add(text, "\"");
            add(text, key);
            add(text, "\"");
        } else if (form == spelled_otherwise) {
            add(text, "\"");
            add(text, found.spelling, found.spelling_length);
            add(text, "\"");
        } else {
            add(text, "it");
        }
        add(text, how[form]);
        add_to_warning(text);
        return;
    }
}

// The list file, line by line where it lies in the buffer, as briskel reads it.
list_findings scan_list(text_file& list_file, const bounded_text& name, const key_search& search) {
    list_findings found{};
    const bounded_text& key = *search.key;
    const number_reading key_number = read_number(key.bytes, key.length);
    bounded_text copy{};
    while (!at_end_of_file(list_file)) {
        line_view line = read_line_in_place(list_file, copy);
        ++found.lines;
        look_at_line(name, line.bytes, line.length, list_file.in.line_length, found.lines);
        if (found.lines == 1) look_at_encoding(name, line.bytes, line.length);
        if (found.lines == 1 && begins_with_byte_order_mark(line.bytes, line.length) &&
            begin_warning(name, warning_kind::byte_order_mark, 1))
            add_to_warning("begins with a UTF-8 byte-order mark: it is read as text");
        if (holds_key(search, line.bytes, line.length)) {
            if (found.matching++ == 0) {
                found.first_matching = found.lines;
                text_append(found.first_text, line.bytes, line.length);
            }
        } else if (found.matching == 0) {
            look_for_the_key(found, key, key_number, line.bytes, line.length);
        }
    }
    look_at_end(list_file, name, found.lines);
    look_at_list_forms(found, name, key);
    return found;
}

void say_key(const bounded_text& key) {
    number_reading number = read_number(key.bytes, key.length);
    report_line line{};
    add(line, key);
    if (!number.is_number) {
        add(line, ", no number: the threshold is 0");
    } else {
        add(line, number.hexadecimal ? ", hexadecimal" : "");
        add(line, number.cut ? ", cut to 16 bits" : "");
        add(line, ": the threshold is ");
        add_number(line, number.value);
    }
    say_item("The key", line);
}

constexpr size_t no_marker = ~size_t{0};

// The first place of "NOT USED" in the line, in any case; no_marker when it
// holds none.
size_t find_unused_marker_in_any_case(const bounded_text& line) {
    const size_t marker_length = unused_marker_last_column - unused_marker_column + 1;
    for (size_t at = 0; at + marker_length <= line.length; ++at) {
        size_t i = 0;
        while (i < marker_length) {
            unsigned char c = line.bytes[at + i];
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c != static_cast<unsigned char>(unused_marker[i])) break;
            ++i;
        }
        if (i == marker_length) return at;
    }
    return no_marker;
}

bool is_blank_only(const bounded_text& line) {
    for (size_t i = 0; i < line.length; ++i)
        if (line.bytes[i] != ' ') return false;
    return true;
}

// A level that opens the conference to more keys than it seems to, or that
// runs into the name.
void look_at_level(const bounded_text& file, const bounded_text& line, const level_reading& level,
                   size_t number) {
    number_reading reading = read_number(line.bytes, level.text_length);
    if (reading.is_number && (reading.cut || reading.value < 0)) {
        warning_kind kind = reading.cut ? warning_kind::level_cut : warning_kind::level_below_zero;
        if (begin_warning(file, kind, number)) {
            report_line text{};
            add(text, "the level ");
            add(text, line.bytes, level.text_length);
            add(text, reading.cut ? " does not fit 16 bits: it counts as " : " is below 0");
            if (reading.cut) add_number(text, reading.value);
            add(text, reading.value < 0 ? ", so every key from 0 up admits the conference" : "");
            add_to_warning(text);
        }
    }
    if (level.has_blank && level.text_length >= name_first_column &&
        begin_warning(file, warning_kind::level_into_name, number)) {
        report_line text{};
        add(text, "the level runs into column ");
        add_number(text, static_cast<long>(name_first_column));
        add(text, ", where the name begins: the list carries \"");
        line_view name = conference_name(line);
        add(text, name.bytes, name.length);
        add(text, "\"");
        add_to_warning(text);
    }
}

// A star flag one column off: * then never admits the conference.
void look_at_star_flag(const bounded_text& file, const bounded_text& line,
                       conference_verdict verdict, size_t number) {
    if (verdict != conference_verdict::star_without_flag) return;
    const size_t flag = star_flag_column - 1;
    bool blank_there = line.length <= flag || line.bytes[flag] == ' ';
    size_t off = line.length > flag + 1 && line.bytes[flag + 1] == '1' ? star_flag_column + 1
                 : line.length >= flag && line.bytes[flag - 1] == '1'  ? star_flag_column - 1
                                                                       : 0;
    if (!blank_there || off == 0 || !begin_warning(file, warning_kind::star_flag_column, number))
        return;
    report_line text{};
    add(text, "the star flag 1 stands in column ");
    add_number(text, static_cast<long>(off));
    add(text, ", not ");
    add_number(text, static_cast<long>(star_flag_column));
    add(text, ": * never admits the conference");
    add_to_warning(text);
}

// The level's text: what follows it, and whether it is a number at all.
void look_at_level_text(const bounded_text& file, const bounded_text& line, size_t number) {
    level_reading level = level_of(line);
    size_t tab = find_byte(line.bytes, level.text_length, '\t');
    if (tab < level.text_length) {
        if (begin_warning(file, warning_kind::level_before_tab, number))
            add_to_warning("a tab, not a blank, follows the level: the level counts as 0");
    } else if (!level.has_blank) {
        if (begin_warning(file, warning_kind::level_without_blank, number))
            add_to_warning("no blank follows the level: the line has none, which counts as 0");
    } else if (level.text_length == 0) {
        if (begin_warning(file, warning_kind::level_after_blank, number))
            add_to_warning("begins with a blank: the level is empty, which counts as 0");
    } else if (!read_number(line.bytes, level.text_length).is_number) {
        if (begin_warning(file, warning_kind::level_not_a_number, number)) {
            report_line text{};
            size_t control = 0;
            while (control < level.text_length && line.bytes[control] >= 0x20 &&
                   line.bytes[control] != 0x7F)
                ++control;
            if (control < level.text_length) {
                // A control byte would show as a dot: it is named instead.
                add(text, "the level is no number, it holds ");
                add_byte(text, line.bytes[control]);
                add(text, " (line ");
            } else {
                add(text, "the level is no number (\"");
                add(text, line.bytes, level.text_length);
                add(text, "\" on line ");
            }
            add_number(text, static_cast<long>(number));
            add(text, "): it counts as 0");
            add_to_warning(text);
        }
    } else {
        look_at_level(file, line, level, number);
    }
}

// NOT USED that does not count: another case, another column.
void look_at_unused_marker(const bounded_text& file, const bounded_text& line, size_t number) {
    if (is_not_used(line)) return;
    size_t at = find_unused_marker_in_any_case(line);
    if (at == unused_marker_column - 1) {
        if (begin_warning(file, warning_kind::unused_marker_case, number))
            add_to_warning(
                "only NOT USED in capitals marks a conference unused: this one is judged as "
                "any other");
    } else if (at != no_marker && begin_warning(file, warning_kind::unused_marker_column, number)) {
        report_line text{};
        add(text, "NOT USED counts only in columns ");
        add_columns(text, unused_marker_column, unused_marker_last_column);
        add(text, ", here it begins in column ");
        add_number(text, static_cast<long>(at + 1));
        add(text, ": the conference is judged as any other");
        add_to_warning(text);
    }
}

// A control byte in the name, which the list carries as it is.
void look_at_name_bytes(const bounded_text& file, const bounded_text& line, size_t number) {
    line_view name = conference_name(line);
    for (size_t i = 0; i < name.length; ++i) {
        unsigned char c = name.bytes[i];
        if (c >= 0x20 && c != 0x7F) continue;
        if (begin_warning(file, warning_kind::control_byte_in_name, number)) {
            report_line text{};
            add(text, "the name holds ");
            add_byte(text, c);
            add(text, ": the list carries it as it is");
            add_to_warning(text);
        }
        return;
    }
}

// What in a conference line looks like a mistake of the sysop's.
void look_at_conference(const bounded_text& file, const bounded_text& line, size_t line_length,
                        size_t number) {
    look_at_line(file, line.bytes, line.length, line_length, number);
    if (number == 1) look_at_encoding(file, line.bytes, line.length);
    if (number == 1 && begins_with_byte_order_mark(line.bytes, line.length) &&
        begin_warning(file, warning_kind::byte_order_mark, 1))
        add_to_warning("begins with a UTF-8 byte-order mark: it is read as part of the level");
    if (is_blank_only(line)) {
        if (begin_warning(file, warning_kind::empty_line, number))
            add_to_warning(
                "empty or only blanks: still a conference, with no name, and it takes a "
                "selection character");
        return;
    }
    look_at_level_text(file, line, number);
    look_at_unused_marker(file, line, number);
    look_at_name_bytes(file, line, number);
}

// One conference line's verdict, from the rule that writes briskel's lists,
// and its reason in words.
void say_conference(size_t number, const bounded_text& line, conference_verdict verdict,
                    selection_character selection, int16_t threshold) {
    report_line out{};
    pad_to(out, number < 10 ? 4 : number < 100 ? 3 : number < 1000 ? 2 : number < 10000 ? 1 : 0);
    add_number(out, static_cast<long>(number));
    add(out, admitted(verdict) ? " admitted " : " @!@      ");
    line_view name = conference_name(line);
    add(out, name.bytes, name.length);
    pad_to(out, reason_column);
    long level = level_of(line).value;
    switch (verdict) {
        case conference_verdict::admitted_by_one:
        case conference_verdict::admitted_by_star:
            add(out, "level ");
            add_number(out, level);
            add(out, verdict == conference_verdict::admitted_by_one ? ", selection 1"
                                                                    : ", * and star flag 1");
            break;
        case conference_verdict::not_used:
            add(out, "NOT USED in columns ");
            add_columns(out, unused_marker_column, unused_marker_last_column);
            break;
        case conference_verdict::level_above_threshold:
            add(out, "level ");
            add_number(out, level);
            add(out, " above ");
            add_number(out, threshold);
            break;
        case conference_verdict::no_selection_character:
            add(out, "past the selection string");
            break;
        case conference_verdict::star_without_flag:
            add(out, "* but column ");
            add_number(out, static_cast<long>(star_flag_column));
            add(out, " holds ");
            if (line.length >= star_flag_column)
                add_byte(out, line.bytes[star_flag_column - 1]);
            else
                add(out, "nothing");
            break;
        case conference_verdict::other_character:
            add(out, "selection character ");
            add_byte(out, selection.byte);
            break;
    }
    say(out, reason_column);
}

// Every conference line, judged; when the list would be written, its lines go
// to the judged create, which compares them with the old list.
size_t list_conferences(run_state& state, int16_t threshold, bool writes,
                        bounded_text& first_line) {
    text_file& file = state.conference_file;
    const bounded_text& name = state.conference_file_name.text;
    conference_cursor cursor;
    begin_conferences(cursor, file, state.selection_string, threshold);
    while (next_conference(cursor)) {
        const size_t number = cursor.count;
        const bounded_text& line = cursor.line;
        if (number == 1) first_line = line;
        if (writes) write_conference(state.conference_list_file, line, cursor.verdict);
        say_conference(number, line, cursor.verdict, cursor.selection, threshold);
        look_at_conference(name, line, file.in.line_length, number);
        look_at_star_flag(name, line, cursor.verdict, number);
    }
    const size_t number = cursor.count;
    look_at_end(file, name, number);
    if (number == 0 && begin_warning(name, warning_kind::no_conference, 0))
        add_to_warning(
            "holds no conference line: every list is empty, and an old list is replaced by an "
            "empty one");
    return number;
}

// Selection characters that admit nothing: any but 0, 1 and *, up to the last
// conference; past it a character stands for none, which the length says.
void look_at_selection_characters(const bounded_text& name, const bounded_text& selection,
                                  size_t start, size_t conferences) {
    // Named up to six, the last of them after "and".
    constexpr size_t named = 6;
    size_t places[named];
    size_t odd_count = 0;
    // Past the last conference a character stands for none: the length says so.
    size_t judged = selection.length < conferences ? selection.length : conferences;
    for (size_t i = start; i < judged; ++i) {
        unsigned char c = selection.bytes[i];
        if (c == '0' || c == '1' || c == '*') continue;
        if (odd_count < named) places[odd_count] = i;
        ++odd_count;
    }
    if (odd_count > 0 && begin_warning(name, warning_kind::selection_characters, 1)) {
        size_t shown = odd_count < named ? odd_count : named;
        report_line text{};
        add(text, odd_count == 1 ? "character " : "characters ");
        for (size_t k = 0; k < shown; ++k) {
            add_list_separator(text, k, shown, odd_count);
            add_number(text, static_cast<long>(places[k] + 1));
            add(text, " (");
            add_byte(text, selection.bytes[places[k]]);
            add(text, ")");
        }
        add_left_out(text, shown, odd_count);
        add(text, odd_count == 1 ? " admits" : " admit");
        add(text, " nothing: 1 and * admit a conference, 0 keeps it out");
        add_to_warning(text);
    }
}

// The selection string's length against the conference lines.
void look_at_selection_length(const bounded_text& name, const bounded_text& selection,
                              size_t conferences) {
    // Blanks after the last conference's character change nothing.
    size_t meant = selection.length;
    while (meant > conferences && selection.bytes[meant - 1] == ' ') --meant;
    if (meant != conferences && conferences != 0 &&
        begin_warning(name, warning_kind::selection_length, 1)) {
        report_line text{};
        add(text, "the selection string has ");
        add_number(text, selection.length);
        add(text, selection.length == 1 ? " character for " : " characters for ");
        add_number(text, static_cast<long>(conferences));
        add(text, conferences == 1 ? " conference line: " : " conference lines: ");
        bool short_string = selection.length < conferences;
        size_t first = (short_string ? selection.length : conferences) + 1;
        size_t last = short_string ? conferences : selection.length;
        add(text, short_string ? (first == last ? "conference " : "conferences ")
                               : (first == last ? "character " : "characters "));
        add_number(text, static_cast<long>(first));
        if (first != last) {
            add(text, " to ");
            add_number(text, static_cast<long>(last));
        }
        if (short_string)
            add(text, first == last ? " is never admitted" : " are never admitted");
        else
            add(text, first == last ? " stands for no conference" : " stand for no conference");
        add_to_warning(text);
    }
}

// The selection string against the conference lines it stands for.
void look_at_selection(const run_state& state, size_t conferences, size_t line_length,
                       bool ended_inside) {
    const bounded_text& selection = state.selection_string;
    const bounded_text& name = state.selection_file_name.text;
    look_at_line(name, selection.bytes, selection.length, line_length, 1);
    look_at_encoding(name, selection.bytes, selection.length);
    if (ended_inside && begin_warning(name, warning_kind::end_mark, 1))
        add_to_warning(selection.length == 0 && line_length == 0
                           ? "a Ctrl-Z is the first byte: the selection string is empty, so no "
                             "conference is admitted"
                           : "a Ctrl-Z ends the selection string here: what follows is never read");
    size_t start = 0;
    if (begins_with_byte_order_mark(selection.bytes, selection.length)) {
        start = 3;
        if (begin_warning(name, warning_kind::byte_order_mark, 1))
            add_to_warning(
                "begins with a UTF-8 byte-order mark: its 3 bytes are the first selection "
                "characters, so each conference gets the one meant for 3 lines above it");
    }
    look_at_selection_characters(name, selection, start, conferences);
    look_at_selection_length(name, selection, conferences);
}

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

// The list's name, where DOS is the system, is cut; elsewhere it is only a
// note, since DOS nodes may share the folder.
void look_at_output_name(const bounded_text& name) {
    report_line cut{};
    bool two_dots = false;
    if (!cut_by_dos(name, cut, &two_dots) || !begin_warning(name, warning_kind::output_name, 0))
        return;
    report_line text{};
    if (two_dots) {
        add(text, "the name has two dots: DOS takes no such name");
    } else {
        add(text, "DOS cuts the name to ");
        add(text, cut.bytes, cut.length);
    }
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
            if (two_dots) {
                add(text, "the name has two dots: DOS takes no such name");
            } else {
                add(text, "DOS cuts the name to ");
                add(text, cut.bytes, cut.length);
                add(text, ": briskel reads that file, not this one; use the 8.3 name");
            }
            add_to_warning(text);
        }
    }
    say_item(what, value);
}

// The command line as it came in, where it looks wrong: more than seven
// parameters (a blank inside a name splits it), or a quotation mark, which
// is part of a name here.
bounded_text command_line_label() {
    bounded_text label{};
    text_append(label, "the command line");
    return label;
}

void say_parameters(const parameter_list& parameters) {
    const parameter* const in_order[required_parameters] = {
        &parameters.list_file_name,          &parameters.path_prefix,
        &parameters.conference_file_name,    &parameters.output_name_first_part,
        &parameters.output_name_second_part, &parameters.key,
        &parameters.selection_file_name};
    size_t quoted = 0;
    for (const parameter* p : in_order)
        if (text_find(p->text, '"') < p->text.length) ++quoted;
    if (parameters.count <= required_parameters && quoted == 0) return;
    report_line value{};
    for (size_t i = 0; i < required_parameters; ++i) {
        if (i > 0) add(value, "  ");
        add_number(value, static_cast<long>(i + 1));
        add(value, " ");
        add(value, in_order[i]->text);
    }
    if (parameters.count > required_parameters) {
        add(value, "  and ");
        add_number(value, static_cast<long>(parameters.count - required_parameters));
        add(value, " more, ignored");
    }
    say_item("The parameters", value);
    static const bounded_text label = command_line_label();
    if (!begin_warning(label, warning_kind::parameters, 0)) return;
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

// The conference and selection files given the other way round: the one
// line of the conference file reads like a selection string, and the
// selection string like a conference line.
bool reads_like_a_selection_string(const bounded_text& line) {
    if (line.length < 2) return false;
    for (size_t i = 0; i < line.length; ++i)
        if (line.bytes[i] != '0' && line.bytes[i] != '1' && line.bytes[i] != '*') return false;
    return true;
}

bool reads_like_a_conference_line(const bounded_text& line) {
    level_reading level = level_of(line);
    if (!level.has_blank || level.text_length == 0 ||
        !read_number(line.bytes, level.text_length).is_number)
        return false;
    line_view name = conference_name(line);
    for (size_t i = 0; i < name.length; ++i)
        if ((name.bytes[i] | 0x20) >= 'a' && (name.bytes[i] | 0x20) <= 'z') return true;
    return false;
}

void look_for_swapped_files(const run_state& state, const bounded_text& first_conference,
                            size_t conferences) {
    if (conferences != 1 || !reads_like_a_selection_string(first_conference) ||
        !reads_like_a_conference_line(state.selection_string) ||
        !begin_warning(state.conference_file_name.text, warning_kind::files_swapped, 0))
        return;
    add_to_warning(
        "reads like a selection file, and the selection file like a conference file: "
        "parameters 3 and 7 swapped?");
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

// What came in: said before the inputs are opened, since a name that cannot
// be opened ends the run, whose failure writes out what was said first.
void say_what_came_in(const run_state& state) {
    say(explain_version_line);
    say("");
    say_parameters(state.parameters);
    say_input("Reads the list file", state.list_file_name.text);
    say_input("  the conference file", state.conference_file_name.text);
    say_input("  the selection file", state.selection_file_name.text);
    say_output_name(state);
    say_key(state.parameters.key.text);
}

// The list file read as briskel reads it, and how many lines carry the key.
list_findings say_list_lines(run_state& state, const key_search& search) {
    list_findings found = scan_list(state.list_file, state.list_file_name.text, search);
    report_line line{};
    add_number(line, static_cast<long>(found.matching));
    add(line, " of ");
    add_number(line, static_cast<long>(found.lines));
    if (found.matching != 0) {
        add(line, ", the first is line ");
        add_number(line, static_cast<long>(found.first_matching));
    }
    say_item("Lines with the key", line);
    if (found.matching != 0) {
        // Cut to the screen's width: a column out of place shows at a glance.
        constexpr size_t shown = 79 - value_column;
        report_line text{};
        add(text, found.first_text.bytes,
            found.first_text.length < shown ? found.first_text.length : shown);
        say_item("  the first of them", text);
    }
    const bounded_text& key = *search.key;
    if (search.matches_nothing &&
        begin_warning(state.list_file_name.text, warning_kind::key_length, 0)) {
        report_line text{};
        add(text, "the key has ");
        add_number(text, key.length);
        add(text, " characters and a key field at most 4: no line can carry it");
        add_to_warning(text);
    }
    return found;
}

// Every conference's verdict, and what the selection string holds for them.
void say_conferences(run_state& state, int16_t threshold, bool writes, size_t selection_line_length,
                     bool selection_ended_inside) {
    say("");
    report_line heading{};
    add(heading, "Conferences (names from columns ");
    add_columns(heading, name_first_column, name_last_column);
    add(heading, "):");
    say(heading);
    bounded_text first_conference{};
    size_t conferences = list_conferences(state, threshold, writes, first_conference);
    report_line line{};
    add(line, "The selection string has ");
    add_number(line, state.selection_string.length);
    add(line, state.selection_string.length == 1 ? " character for " : " characters for ");
    add_number(line, static_cast<long>(conferences));
    add(line, conferences == 1 ? " conference line." : " conference lines.");
    say(line);
    look_at_selection(state, conferences, selection_line_length, selection_ended_inside);
    look_for_swapped_files(state, first_conference, conferences);
}

}  // namespace

int explain_process() {
    run_state& state = begin_run("briskel-explain");
    if (state.parameters.count < required_parameters)
        return answer_short_command_line(state.parameters, explain_itself);
    name_files(state);
    say_what_came_in(state);
    open_inputs(state);
    size_t selection_line_length = state.selection_file.in.line_length;
    // A Ctrl-Z as the file's very first byte leaves the string empty too.
    bool selection_ended_inside =
        at_end_of_file(state.selection_file) && ended_before_its_data(state.selection_file) &&
        (!end_mark_opens_a_line(state.selection_file) ||
         (selection_line_length == 0 && state.selection_file.in.end_mark == 0 &&
          state.selection_file.in.next == 0));
    close(state.selection_file);
    const bounded_text& key = state.parameters.key.text;
    const key_search search = key_search_for(key, false);
    list_findings found = say_list_lines(state, search);

    // Judged as briskel's first matching line would create it; judged even
    // when no line matches, so that a refusal waiting for one is told.
    const file_name& output = state.conference_list_file_name;
    create_judgement judged = judge_create(state.conference_list_file, output,
                                           pass_can_be_made_again(state.conference_file));
    platform::file_kind output_kind = state.conference_list_file.kind;
    bool writes = found.matching != 0 && judged.verdict != create_verdict::refused;
    say_conferences(state, numeric_value(key), writes, selection_line_length,
                    selection_ended_inside);

    if (judged.verdict != create_verdict::refused)
        judged = finish_judging(state.conference_list_file);
    say_what_becomes_of_the_list(output, judged, output_kind, found.matching);
    // A name too long to be used is refused: what DOS would cut it to is beside the point.
    if (output.whole) look_at_output_name(output.text);

    bool warned = tell_warnings();
    write_out_console();
    return warned ? exit_warned : exit_success;
}
