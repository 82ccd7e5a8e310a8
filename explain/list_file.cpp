// The list file as briskel reads it: which lines carry the key, and the forms
// of a nightly export that carry it where briskel never reads it.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/list_scan.h"
#include "run/number.h"

namespace {

// Forms of a list line that carry the key as briskel never reads it: the usual
// ways a nightly export goes wrong.
enum list_form : uint8_t {
    in_quotes,
    with_blanks,
    between_semicolons,
    between_tabs,
    spelled_otherwise,
    as_a_decimal,
    forms
};

struct list_findings {
    size_t lines;
    size_t matching;
    size_t first_matching;
    bounded_text first_text;  // the first matching line, as read
    size_t carrying[forms];   // lines that carry the key in each form
    size_t first_carrying[forms];
    unsigned char spelling[forms][12];  // the first other spelling of the key's number
    size_t spelling_length[forms];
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

// "100.0", "100,00": the key's number with a fraction of zeros, as a
// spreadsheet writes a number (a decimal point, or the decimal comma).
bool is_a_decimal_of(line_view text, const number_reading& ours) {
    size_t point = 0;
    while (point < text.length && text.bytes[point] >= '0' && text.bytes[point] <= '9') ++point;
    if (point == 0 || point + 1 >= text.length ||
        (text.bytes[point] != '.' && text.bytes[point] != ','))
        return false;
    for (size_t i = point + 1; i < text.length; ++i)
        if (text.bytes[i] != '0') return false;
    number_reading whole = read_number(text.bytes, point);
    return whole.is_number && ours.is_number && whole.value == ours.value && !whole.cut;
}

// A quoted second field, read to its closing quotation mark across commas
// (a decimal comma in quotes: "100,00"): what stands inside; empty for none.
line_view quoted_field(const unsigned char* line, size_t length) {
    size_t first = find_byte(line, length, ',');
    if (first + 1 >= length || line[first + 1] != '"') return {line, 0};
    const unsigned char* inside = line + first + 2;
    size_t rest = length - first - 2;
    size_t close = find_byte(inside, rest, '"');
    return close < rest ? line_view{inside, close} : line_view{line, 0};
}

// The first line's spelling of the key in `form`, to be shown.
void remember_spelling(list_findings& found, int form, line_view text) {
    if (found.carrying[form] != 0) return;
    size_t& length = found.spelling_length[form];
    length = text.length < sizeof found.spelling[form] ? text.length : sizeof found.spelling[form];
    __builtin_memcpy(found.spelling[form], text.bytes, length);
}

// Which form, if any, carries the key in this line; `ours` is the key read
// as a number, once for every line.
void look_for_the_key(list_findings& found, const bounded_text& key, const number_reading& ours,
                      const unsigned char* line, size_t length) {
    bool commas = find_byte(line, length, ',') < length;
    bool semicolons = find_byte(line, length, ';') < length;
    unsigned char separator = commas ? ',' : semicolons ? ';' : '\t';
    line_view field = second_field(line, length, separator);
    if (field.length == 0 || key.length == 0) return;
    int form = forms;
    line_view bare = without_blanks(field);
    line_view quoted = commas ? quoted_field(line, length) : line_view{line, 0};
    if (!commas && same_bytes(bare, key)) {
        form = semicolons ? between_semicolons : between_tabs;
    } else if (bare.length == size_t{key.length} + 2 && bare.bytes[0] == '"' &&
               bare.bytes[bare.length - 1] == '"' && text_equals(key, bare.bytes + 1, key.length)) {
        form = in_quotes;
    } else if (same_bytes(bare, key) && !same_bytes(field, key)) {
        form = with_blanks;
    } else if (is_a_decimal_of(bare, ours) || is_a_decimal_of(quoted, ours)) {
        form = as_a_decimal;
        remember_spelling(found, form, is_a_decimal_of(bare, ours) ? bare : quoted);
    } else if (!same_bytes(field, key) && bare.length > 0) {
        number_reading theirs = read_number(bare.bytes, bare.length);
        if (theirs.is_number && ours.is_number && theirs.value == ours.value && !theirs.cut) {
            form = spelled_otherwise;
            remember_spelling(found, form, bare);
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
        " between tabs: the fields must be separated by commas",
        ", the same number spelled otherwise: the key field is compared as text",
        ", the key as a decimal: the key field is compared as text (export whole numbers)"};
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
        } else if (form == spelled_otherwise || form == as_a_decimal) {
            add(text, "\"");
            add(text, found.spelling[form], found.spelling_length[form]);
            add(text, "\"");
        } else {
            add(text, "it");
        }
        add(text, how[form]);
        add_to_warning(text);
        return;
    }
}

}  // namespace

void look_at_list_line(const bounded_text& name, line_view line, size_t line_length,
                       size_t number) {
    look_at_line(name, line.bytes, line.length, line_length, number);
    if (number == 1) look_at_encoding(name, line.bytes, line.length);
    // NUL bytes outside UTF-16: a binary file given as the list.
    if (find_byte(line.bytes, line.length, 0) < line.length &&
        !warned_of(name, warning_kind::utf16) &&
        begin_warning(name, warning_kind::not_text, number))
        add_to_warning(
            "holds NUL bytes: no text file (a database such as a .DBF?): give briskel "
            "the comma-separated export");
    if (number == 1 && begins_with_byte_order_mark(line.bytes, line.length) &&
        begin_warning(name, warning_kind::byte_order_mark, 1)) {
        // It stands in the first field of line 1, which briskel never reads:
        // it changes no list (a spreadsheet's "CSV UTF-8" export).
        add_to_warning(
            "begins with a UTF-8 byte-order mark, in the first field of line 1, which "
            "briskel never reads: no list changes");
        mark_as_note();
    }
}

namespace {

// The list file, line by line where it lies in the buffer, as briskel reads it.
list_findings scan_list(text_file& list_file, const bounded_text& name, const key_search& search) {
    list_findings found{};
    const bounded_text& key = *search.key;
    const number_reading key_number = read_number(key.bytes, key.length);
    bounded_text copy{};
    while (!at_end_of_file(list_file)) {
        line_view line = read_line_in_place(list_file, copy);
        ++found.lines;
        look_at_list_line(name, line, last_line_length(list_file), found.lines);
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

}  // namespace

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

// The list file read as briskel reads it, and how many lines carry the key.
size_t say_list_lines(run_state& state, const key_search& search) {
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
    return found.matching;
}
