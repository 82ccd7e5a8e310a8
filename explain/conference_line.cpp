// A conference line's own fields: what in its level, its unused marker, its
// name's bytes and its star flag looks like a mistake of the sysop's.
#include "explain/looks.h"
#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/number.h"

namespace {

constexpr size_t no_marker = ~size_t{0};

// The first place of "NOT USED" in the line, in any case; no_marker when it
// holds none.
// The first place of `text` (capitals) in line[from, to), in any case;

// no_marker when it holds none.
size_t find_in_any_case(const bounded_text& line, const char* text, size_t length, size_t from,
                        size_t to) {
    if (to > line.length) to = line.length;
    for (size_t at = from; at + length <= to; ++at) {
        size_t i = 0;
        while (i < length) {
            unsigned char c = line.bytes[at + i];
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c != static_cast<unsigned char>(text[i])) break;
            ++i;
        }
        if (i == length) return at;
    }
    return no_marker;
}

size_t find_unused_marker_in_any_case(const bounded_text& line) {
    return find_in_any_case(line, unused_marker,
                            unused_marker_last_column - unused_marker_column + 1, 0, line.length);
}

// Another package's mark for an unused conference in the name's columns
// ("UNUSED", "(unused)", "NOT-USED"), which briskel reads as a name.
bool holds_another_unused_mark(const bounded_text& line) {
    static const char* const marks[] = {"UNUSED", "NOT-USED", "NOTUSED", "NOT_USED"};
    for (const char* mark : marks) {
        size_t length = 0;
        while (mark[length] != '\0') ++length;
        if (find_in_any_case(line, mark, length, name_first_column - 1, name_last_column) !=
            no_marker)
            return true;
    }
    return false;
}

bool is_blank_only(const bounded_text& line) {
    for (size_t i = 0; i < line.length; ++i)
        if (line.bytes[i] != ' ') return false;
    return true;
}

// Where a star flag 1 stands that is not in its column: one column off, or
// pushed right by a name written longer than its columns (the flag then
// ends the line, after a blank); 0 where there is none.
size_t misplaced_star_flag(const bounded_text& line) {
    const size_t flag = star_flag_column - 1;
    bool blank_there = line.length <= flag || line.bytes[flag] == ' ';
    if (blank_there && line.length > flag + 1 && line.bytes[flag + 1] == '1')
        return star_flag_column + 1;
    if (blank_there && line.length >= flag && line.bytes[flag - 1] == '1')
        return star_flag_column - 1;
    size_t end = line.length;
    while (end > flag + 1 && line.bytes[end - 1] == ' ') --end;
    if (end > star_flag_column + 1 && line.bytes[end - 1] == '1' && line.bytes[end - 2] == ' ')
        return end;
    return 0;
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
    } else if (at == no_marker && holds_another_unused_mark(line) &&
               begin_warning(file, warning_kind::other_unused_marker, number)) {
        report_line text{};
        add(text, "the name \"");
        size_t end = line.length < name_last_column ? line.length : name_last_column;
        while (end > name_first_column && line.bytes[end - 1] == ' ') --end;
        add(text, line.bytes + name_first_column - 1, end - (name_first_column - 1));
        add(text, "\" looks like a mark for an unused conference: only NOT USED in columns ");
        add_columns(text, unused_marker_column, unused_marker_last_column);
        add(text, " counts, and callers are offered this name");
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

}  // namespace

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

// A star flag that * does not see: one in another column, or written Y.
void look_at_star_flag(const bounded_text& file, const bounded_text& line,
                       conference_verdict verdict, size_t number) {
    if (verdict != conference_verdict::star_without_flag) return;
    const size_t flag = star_flag_column - 1;
    unsigned char there = line.length > flag ? line.bytes[flag] : ' ';
    size_t off = misplaced_star_flag(line);
    warning_kind kind = off == 0                     ? warning_kind::star_flag_letter
                        : off > star_flag_column + 1 ? warning_kind::star_flag_pushed
                                                     : warning_kind::star_flag_column;
    if ((there != 'Y' && there != 'y' && off == 0) || !begin_warning(file, kind, number)) return;
    report_line text{};
    if (off == 0) {
        add(text, "the star flag is written ");
        add_byte(text, there);
        add(text, ": only 1 in column ");
        add_number(text, static_cast<long>(star_flag_column));
        add(text, " admits the conference to *");
    } else {
        add(text, "the star flag 1 stands in column ");
        add_number(text, static_cast<long>(off));
        add(text, ", not ");
        add_number(text, static_cast<long>(star_flag_column));
        add(text, off > star_flag_column + 1 ? " (the name runs on past column 35)" : "");
        add(text, ": * never admits the conference");
    }
    add_to_warning(text);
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
    // A file converted to UTF-8 (iconv, an editor's default): its letters
    // past ASCII take two bytes or more, and the columns after them move.
    // Where nothing stands after the name's columns the list only carries the
    // name's bytes as they are: a note. (BRKEXPLN.COM has no room for it, and
    // a DOS screen shows no UTF-8.)
    if constexpr (!platform::one_segment) {
        size_t extra = utf8_extra_bytes(line.bytes, line.length);
        bool moves_a_column = line.length > name_last_column;
        warning_kind kind =
            moves_a_column ? warning_kind::utf8_names : warning_kind::utf8_names_note;
        if (extra == 0 || !begin_warning(file, kind, number)) return;
        report_line text{};
        add(text, "holds UTF-8: each letter past ASCII takes more than one byte (");
        add_number(text, static_cast<long>(extra));
        add(text, extra == 1 ? " more byte on this line)" : " more bytes on this line)");
        add(text, moves_a_column
                      ? ", so every column after it moves right by as many (the star flag "
                        "in 37 too): save the file in the board's code page"
                      : "; the list carries the name's bytes as they are");
        add_to_warning(text);
        if (!moves_a_column) mark_as_note();
    }
}
