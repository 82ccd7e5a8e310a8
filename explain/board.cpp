// The whole board at once (--board): every key the list file holds, how many
// lines carry it and how many conferences its list admits, the conferences no
// key admits and the keys whose list admits nothing, and what in the files
// looks wrong whatever the key. Each input is read once; every verdict comes
// from the rule that writes briskel's lists.
#include "explain/explain.h"
#include "explain/looks.h"
#include "explain/report.h"
#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/number.h"
#include "run/run.h"
#include "run/startup.h"

namespace {

// The distinct keys of a board, up to this many; the rest are counted.
constexpr size_t max_keys = platform::one_segment ? 1 : 4096;
constexpr size_t key_slots = 2 * max_keys;  // open addressing, at most half full
// Every value a threshold can have, from -32768 to 32767.
constexpr size_t threshold_values = platform::one_segment ? 1 : 65536;

struct board_key {
    uint8_t length;  // 0: a free slot
    unsigned char bytes[4];
    int16_t threshold;
    size_t lines;
};

struct board_findings {
    board_key slots[key_slots];
    size_t keys;
    size_t keys_left_out;     // distinct keys past max_keys
    size_t lines;             // list lines read
    size_t lines_with_a_key;  // of them, those with a key field
    size_t order[max_keys];   // slots by threshold, for the report
    // How many conferences the smallest threshold of which is each value
    // (from -32768), summed from below once the pass is done: a key's list
    // admits admitted_up_to[threshold + 32768] conferences.
    uint32_t admitted_up_to[threshold_values];
};
board_findings board{};

size_t slot_of(key_field_view key) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < key.length; ++i) hash = (hash ^ key.bytes[i]) * 16777619u;
    size_t slot = hash % key_slots;
    for (;;) {
        const board_key& k = board.slots[slot];
        if (k.length == 0 ||
            (k.length == key.length && __builtin_memcmp(k.bytes, key.bytes, key.length) == 0))
            return slot;
        slot = (slot + 1) % key_slots;
    }
}

void count_key(key_field_view key) {
    size_t slot = slot_of(key);
    board_key& k = board.slots[slot];
    if (k.length == 0) {
        if (board.keys == max_keys) {
            ++board.keys_left_out;
            return;
        }
        k.length = static_cast<uint8_t>(key.length);
        __builtin_memcpy(k.bytes, key.bytes, key.length);
        k.threshold = numeric_value(key.bytes, key.length);
        board.order[board.keys++] = slot;
    }
    ++k.lines;
}

// Every line of the list file, its key field counted, and what every line may
// show whatever the key.
void scan_keys(text_file& list_file, const bounded_text& name) {
    bounded_text copy{};
    while (!at_end_of_file(list_file)) {
        line_view line = read_line_in_place(list_file, copy);
        ++board.lines;
        look_at_list_line(name, line, last_line_length(list_file), board.lines);
        key_field_view key = key_field_of(line.bytes, line.length);
        if (key.length == 0) continue;
        ++board.lines_with_a_key;
        count_key(key);
    }
    look_at_end(list_file, name, board.lines);
}

// Every conference line once: the smallest threshold that admits it (its
// level, where the rule admits it there), counted; the lines no key admits
// are named, up to a few.
struct unadmitted {
    size_t lines;  // conference lines in all
    size_t count;
    size_t numbers[6];
};

unadmitted pass_conferences(run_state& state, int16_t highest_threshold) {
    unadmitted none{};
    text_file& file = state.conference_file;
    const bounded_text& name = state.conference_file_name.text;
    conference_cursor cursor;
    begin_conferences(cursor, file, state.selection_string, INT16_MAX);
    while (next_conference(cursor)) {
        const bounded_text& line = cursor.line;
        look_at_conference(name, line, last_line_length(file), cursor.count);
        look_at_star_flag(name, line, cursor.verdict, cursor.count);
        int16_t level = level_of(line).value;
        bool admitted_somewhere =
            admitted(cursor.verdict) && admitted(verdict_of(line, level, cursor.selection));
        if (admitted_somewhere) ++board.admitted_up_to[level + 32768];
        if (!admitted_somewhere || level > highest_threshold) {
            if (none.count < sizeof none.numbers / sizeof none.numbers[0])
                none.numbers[none.count] = cursor.count;
            ++none.count;
        }
    }
    look_at_end(file, name, cursor.count);
    none.lines = cursor.count;
    for (size_t i = 1; i < threshold_values; ++i)
        board.admitted_up_to[i] += board.admitted_up_to[i - 1];
    return none;
}

size_t admitted_by(int16_t threshold) { return board.admitted_up_to[threshold + 32768]; }

// The keys by threshold, then by their bytes: a shell sort of the slots.
bool before(const board_key& a, const board_key& b) {
    if (a.threshold != b.threshold) return a.threshold < b.threshold;
    int order = __builtin_memcmp(a.bytes, b.bytes, a.length < b.length ? a.length : b.length);
    return order != 0 ? order < 0 : a.length < b.length;
}

void sort_keys() {
    for (size_t gap = board.keys / 2; gap > 0; gap /= 2)
        for (size_t i = gap; i < board.keys; ++i)
            for (size_t j = i;
                 j >= gap && before(board.slots[board.order[j]], board.slots[board.order[j - gap]]);
                 j -= gap) {
                size_t kept = board.order[j];
                board.order[j] = board.order[j - gap];
                board.order[j - gap] = kept;
            }
}

constexpr size_t keys_shown = 40;

void say_keys(size_t conferences) {
    report_line lines{};
    add_number(lines, static_cast<long>(board.lines));
    add(lines, ", ");
    add_number(lines, static_cast<long>(board.lines_with_a_key));
    add(lines, " with a key field");
    say_item("Lines", lines);
    report_line keys{};
    add_number(keys, static_cast<long>(board.keys + board.keys_left_out));
    add(keys, board.keys + board.keys_left_out == 1 ? " distinct key" : " distinct keys");
    add(keys, board.keys == 0 ? "" : ", by threshold:");
    say_item("Keys", keys);
    if (board.keys != 0) say("      key  threshold     lines  admits");
    size_t shown = board.keys < keys_shown ? board.keys : keys_shown;
    for (size_t i = 0; i < shown; ++i) {
        const board_key& k = board.slots[board.order[i]];
        report_line row{};
        pad_to(row, 6);
        add(row, k.bytes, k.length);
        // The threshold and the count of lines right-aligned under their heads.
        report_line number{};
        add_number(number, k.threshold);
        pad_to(row, 20 - number.length);
        add(row, number.bytes, number.length);
        report_line count{};
        add_number(count, static_cast<long>(k.lines));
        pad_to(row, 30 - count.length);
        add(row, count.bytes, count.length);
        add(row, "  ");
        add_number(row, static_cast<long>(admitted_by(k.threshold)));
        add(row, " of ");
        add_number(row, static_cast<long>(conferences));
        say(row);
    }
    if (board.keys + board.keys_left_out > shown) {
        report_line more{};
        add(more, "      and ");
        add_number(more, static_cast<long>(board.keys + board.keys_left_out - shown));
        add(more, " more");
        say(more);
    }
}

void say_unadmitted(const unadmitted& none) {
    report_line line{};
    add_number(line, static_cast<long>(none.count));
    if (none.count != 0) add(line, none.count == 1 ? ": line " : ": lines ");
    size_t named = none.count < 6 ? none.count : 6;
    for (size_t i = 0; i < named; ++i) {
        add_list_separator(line, i, named, none.count);
        add_number(line, static_cast<long>(none.numbers[i]));
    }
    add_left_out(line, named, none.count);
    say_item("Admitted by no key", line);
}

void say_keys_admitting_nothing() {
    report_line line{};
    size_t count = 0;
    for (size_t i = 0; i < board.keys; ++i)
        if (admitted_by(board.slots[board.order[i]].threshold) == 0) ++count;
    add_number(line, static_cast<long>(count));
    size_t named = 0;
    for (size_t i = 0; i < board.keys && named < 6; ++i) {
        const board_key& k = board.slots[board.order[i]];
        if (admitted_by(k.threshold) != 0) continue;
        add(line, named == 0 ? ": " : ", ");
        add(line, k.bytes, k.length);
        ++named;
    }
    if (count > named) {
        add(line, " and ");
        add_number(line, static_cast<long>(count - named));
        add(line, " more");
    }
    say_item("Keys that admit none", line);
}

}  // namespace

bool takes_the_board(parameter_list& parameters) {
    const bounded_text& first = parameters.list_file_name.text;
    if (parameters.count == 0 ||
        !text_equals(first, reinterpret_cast<const unsigned char*>("--board"), 7))
        return false;
    // The parameters again from the command line, "--board" left out.
    split_command_line(parameters, 1);
    return true;
}

int explain_the_board(run_state& state, size_t selection_line_length, bool selection_ended_inside) {
    scan_keys(state.list_file, state.list_file_name.text);
    sort_keys();
    int16_t highest = INT16_MIN;
    if (board.keys != 0) highest = board.slots[board.order[board.keys - 1]].threshold;
    unadmitted none = pass_conferences(state, highest);
    look_at_selection(state, none.lines, selection_line_length, selection_ended_inside);
    say("");
    say_keys(none.lines);
    say_unadmitted(none);
    say_keys_admitting_nothing();
    bool warned = tell_warnings();
    write_out_console();
    return warned ? exit_warned : exit_success;
}
