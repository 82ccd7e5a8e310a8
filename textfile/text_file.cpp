#include "textfile/text_file.h"

#include "textfile/find_text.h"

namespace {

[[noreturn]] void failed(const text_file& file, file_operation operation, platform::error reason) {
    end_on_failed_operation(file, operation, failure_cause::system_error, reason);
}

// The name as given, or as much of it as the failure line can show. False when
// it cannot be used whole.
bool take_name(text_file& file, const file_name& name) {
    size_t length = name.text.length;
    bool usable = name.whole && length <= platform::max_name_length;
    if (length > platform::max_name_length) length = platform::max_name_length;
    __builtin_memcpy(file.name, name.text.bytes, length);
    file.name[length] = '\0';
    return usable;
}

void start_reading(text_file& file, platform::handle handle) {
    file.handle = handle;
    file.in.next = file.in.fill = file.in.end_mark = 0;
    file.state = file_state::reading;
}

// Asks the system again every time the buffer is exhausted: no end state is
// kept. False when no data is left.
bool refill(text_file& file) {
    platform::error reason = 0;
    size_t got = 0;
    if (!platform::read(file.handle, file.buffer, sizeof file.buffer, &got, &reason))
        failed(file, file_operation::read, reason);
    file.in.next = 0;
    file.in.fill = got;
    // Found once per block, so that each line needs to look only for its CR.
    file.in.end_mark = find_byte(file.buffer, got, end_of_file_mark);
    return got > 0;
}

// Moves buffer[start, fill) to the front and reads more after it, so that a
// line that crosses a block stays whole. False when no data came. Kept apart
// from refill: the DOS build, which never carries a line, links only that one.
bool refill_after(text_file& file, size_t start) {
    size_t kept = file.in.fill - start;
    __builtin_memmove(file.buffer, file.buffer + start, kept);
    platform::error reason = 0;
    size_t got = 0;
    if (!platform::read(file.handle, file.buffer + kept, sizeof file.buffer - kept, &got, &reason))
        failed(file, file_operation::read, reason);
    file.in.next = 0;
    file.in.fill = kept + got;
    file.in.end_mark = kept + find_byte(file.buffer + kept, got, end_of_file_mark);
    return got > 0;
}

// Where the line that holds buffer[at] starts, if it starts at most `reach`
// bytes before `at`; `no_line_start` if it starts further back. file.in.next is the
// start of a line.
constexpr size_t no_line_start = ~size_t{0};

size_t line_start_before(const text_file& file, size_t at, size_t reach) {
    // A start `reach` bytes back may follow a CR and an LF.
    size_t floor = at - file.in.next > reach + 2 ? at - reach - 2 : file.in.next;
    size_t start = floor == file.in.next ? file.in.next : no_line_start;
    for (size_t i = at; i > floor; --i) {
        if (file.buffer[i - 1] != carriage_return) continue;
        // One LF right after the CR belongs to the line end.
        start = i < at && file.buffer[i] == line_feed ? i + 1 : i;
        break;
    }
    return start != no_line_start && at - start <= reach ? start : no_line_start;
}

// The next byte without consuming it; Ctrl-Z when no data is left.
unsigned char peek(text_file& file) {
    if (file.in.next == file.in.fill && !refill(file)) return end_of_file_mark;
    return file.buffer[file.in.next];
}

// Compared a piece at a time, so that no second copy of the list is kept.
constexpr size_t comparison_piece = platform::file_buffer_size >= 8192 ? 8192 : 512;

// Reads up to `length` bytes of the old list, which the file's handle reads
// while it is compared; fewer only at its end.
size_t read_old_list(text_file& file, unsigned char* into, size_t length) {
    size_t total = 0;
    while (total < length) {
        size_t got = 0;
        platform::error reason = 0;
        if (!platform::read(file.handle, into + total, length - total, &got, &reason))
            failed(file, file_operation::read, reason);
        if (got == 0) break;
        total += got;
    }
    return total;
}

// Whether the old list, read as far as the bytes made, ends there too (one
// that goes on differs), and is still the file compared, unchanged since its
// open: only then may it stay as it is.
bool old_list_is_the_list(text_file& file) {
    unsigned char next = 0;
    if (read_old_list(file, &next, 1) != 0) return false;
    bool unchanged = false;
    platform::error reason = 0;
    if (!platform::old_list_unchanged(file.handle, file.name, &unchanged, &reason))
        failed(file, file_operation::examine, reason);
    return unchanged;
}

// Whether the old list goes on with exactly these bytes.
bool old_list_goes_on_with(text_file& file, const unsigned char* bytes, size_t length) {
    unsigned char old[comparison_piece];
    for (size_t at = 0; at < length; at += comparison_piece) {
        size_t piece = length - at < comparison_piece ? length - at : comparison_piece;
        if (read_old_list(file, old, piece) != piece ||
            __builtin_memcmp(old, bytes + at, piece) != 0)
            return false;
    }
    return true;
}

// The list differs from the old one: from here on it is written to a new file.
// Bytes found equal before the difference are in no file the run owns: the
// writer makes its pass again into the new file.
void start_new_file(text_file& file) {
    platform::error reason = 0;
    file.out.mode = writer_mode::writing;
    if (!platform::close(file.handle, &reason)) failed(file, file_operation::close, reason);
    if (!platform::create_new_file(file.name, &file.handle, &reason))
        failed(file, file_operation::create, reason);
    if (file.out.compared > 0) file.out.mode = writer_mode::making_pass_again;
    file.out.compared = 0;
}

void write_out(text_file& file) {
    size_t pending = file.out.pending;
    if (pending == 0) return;
    // Emptied before the write, so that an interrupt or a failure met during it
    // never writes the same bytes twice.
    file.out.pending = 0;
    platform::signal_fence();
    switch (file.out.mode) {
        case writer_mode::writing: break;
        // The rest of a pass that is to be made again, and a judge's bytes, go nowhere.
        case writer_mode::making_pass_again:
        case writer_mode::judging:
        case writer_mode::judged_different: return;
        case writer_mode::comparing:
        case writer_mode::judging_comparing:
            if (old_list_goes_on_with(file, file.buffer, pending)) {
                file.out.compared += pending;
                return;
            }
            // The list differs: a run makes its new file now; a judge only
            // notes it, and finish_judging tells what that means.
            if (file.out.mode == writer_mode::judging_comparing) {
                file.out.mode = writer_mode::judged_different;
                return;
            }
            start_new_file(file);
            if (file.out.mode == writer_mode::making_pass_again) return;
            break;
    }
    platform::error reason = 0;
    if (!platform::write(file.handle, file.buffer, pending, &reason))
        failed(file, file_operation::write, reason);
}

void put(text_file& file, const unsigned char* bytes, size_t length) {
    while (length > 0) {
        size_t room = sizeof file.buffer - file.out.pending;
        size_t taken = length < room ? length : room;
        __builtin_memcpy(file.buffer + file.out.pending, bytes, taken);
        platform::signal_fence();
        file.out.pending += taken;
        bytes += taken;
        length -= taken;
        if (file.out.pending == sizeof file.buffer) write_out(file);
    }
}

}  // namespace

void open_for_reading(text_file& file, const file_name& name) {
    file.is_console = false;
    if (!take_name(file, name))
        end_on_failed_operation(file, file_operation::open, failure_cause::name_too_long, 0);
    platform::handle handle = 0;
    platform::error reason = 0;
    if (!platform::open_for_reading(file.name, &handle, &file.kind, &reason))
        failed(file, file_operation::open, reason);
    start_reading(file, handle);
}

void refuse_standard_output_into(text_file& file, const file_name& name) {
    // A name that cannot be used is refused by its open.
    if (!take_name(file, name)) return;
    // One that cannot be examined is left to its open, which says why after the
    // banner, as for any input that cannot be read.
    bool same = false;
    platform::error reason = 0;
    if (platform::is_standard_output(file.name, &same, &reason) && same)
        end_on_failed_operation(console(), file_operation::write, failure_cause::is_an_input, 0);
}

namespace {

// A create begun: the name taken, or refused as too long.
bool begin_create(text_file& file, const file_name& name, bool judging) {
    file.is_console = false;
    file.out.pending = 0;
    file.out.compared = 0;
    file.out.mode = judging ? writer_mode::judging : writer_mode::writing;
    file.out.judged = {create_verdict::refused, failure_cause::name_too_long, 0,
                       platform::replaced_because::not_replaced};
    file.state = file_state::closed;
    return take_name(file, name);
}

create_judgement refusal(failure_cause cause, platform::error reason) {
    return {create_verdict::refused, cause, reason, platform::replaced_because::not_replaced};
}

// What a create does with the name, decided once for briskel (`judging`
// false: it acts) and briskel-explain (true: it only tells). An old list is
// compared with the lines written only where the writer can make its pass
// again; else it is replaced from the first byte on. A template, so that the
// DOS image links only the side it uses.
template <bool judging>
create_judgement decide_create(text_file& file, bool can_write_again) {
    platform::error reason = 0;
    platform::replaced_because why = platform::replaced_because::not_replaced;
    platform::name_holds holds =
        platform::look_at_list_name(file.name, &file.handle, &file.kind, &why, &reason);
    create_judgement judged{create_verdict::written, failure_cause::system_error, 0, why};
    bool ready = true;
    switch (holds) {
        case platform::name_holds::failed: return refusal(failure_cause::system_error, reason);
        case platform::name_holds::an_input: return refusal(failure_cause::is_an_input, 0);
        case platform::name_holds::standard_output:
            return refusal(failure_cause::is_standard_output, 0);
        case platform::name_holds::never_written: return refusal(failure_cause::never_written, 0);
        case platform::name_holds::old_list:
            if (can_write_again) {
                file.out.mode = judging ? writer_mode::judging_comparing : writer_mode::comparing;
                judged.verdict = create_verdict::left_as_it_is;
                break;
            }
            if (!platform::close(file.handle, &reason))
                return refusal(failure_cause::system_error, reason);
            [[fallthrough]];
        case platform::name_holds::no_list:
        case platform::name_holds::replaced_unread:
            file.kind = platform::file_kind::disk_file;
            ready = judging ? platform::new_file_possible(file.name, &reason)
                            : platform::create_new_file(file.name, &file.handle, &reason);
            break;
        case platform::name_holds::device:
            ready = judging ? platform::looked_at_writable(file.name, &reason)
                            : platform::open_looked_at(file.name, &file.handle, &reason);
            break;
        case platform::name_holds::fifo:
            // Whether a program reads it shows only to an open, which would
            // end that reader's input: a judge does not open it.
            if (judging)
                judged.verdict = create_verdict::written_if_read;
            else
                ready = platform::open_looked_at(file.name, &file.handle, &reason);
            break;
    }
    if (!ready) return refusal(failure_cause::system_error, reason);
    file.state = file_state::writing;
    return judged;
}

}  // namespace

void create_for_writing(text_file& file, const file_name& name, bool can_write_again) {
    if (!begin_create(file, name, false))
        end_on_failed_operation(file, file_operation::create, failure_cause::name_too_long, 0);
    create_judgement judged = decide_create<false>(file, can_write_again);
    if (judged.verdict == create_verdict::refused)
        end_on_failed_operation(file, file_operation::create, judged.cause, judged.reason);
}

create_judgement judge_create(text_file& file, const file_name& name, bool can_write_again) {
    if (!begin_create(file, name, true)) return file.out.judged;
    file.out.judged = decide_create<true>(file, can_write_again);
    return file.out.judged;
}

create_judgement finish_judging(text_file& file) {
    write_out(file);
    file.state = file_state::closed;
    bool had_old_list = file.out.mode == writer_mode::judging_comparing ||
                        file.out.mode == writer_mode::judged_different;
    bool equal = file.out.mode == writer_mode::judging_comparing && old_list_is_the_list(file);
    platform::error reason = 0;
    if (had_old_list && !platform::close(file.handle, &reason))
        failed(file, file_operation::close, reason);
    // Where the list differs, what decides is whether its new file could be made.
    if (had_old_list && !equal)
        file.out.judged =
            platform::new_file_possible(file.name, &reason)
                ? create_judgement{create_verdict::written, failure_cause::system_error, 0,
                                   platform::replaced_because::not_replaced}
                : refusal(failure_cause::system_error, reason);
    file.out.mode = writer_mode::writing;
    return file.out.judged;
}

void reopen(text_file& file) {
    platform::error reason = 0;
    file.state = file_state::closed;
    if (!platform::close(file.handle, &reason)) failed(file, file_operation::reopen, reason);
    platform::handle handle = 0;
    if (!platform::open_for_reading(file.name, &handle, &file.kind, &reason))
        failed(file, file_operation::reopen, reason);
    start_reading(file, handle);
}

bool at_end_of_file(text_file& file) { return peek(file) == end_of_file_mark; }

void read_line(text_file& file, bounded_text& line) {
    // Find the line's stop in the buffer, keep what fits of the bytes before it,
    // move past them; refill until the stop is a CR or the end of the file.
    line.length = 0;
    file.in.line_length = 0;
    for (;;) {
        if (file.in.next == file.in.fill && !refill(file)) return;
        const unsigned char* start = file.buffer + file.in.next;
        size_t window = file.in.end_mark - file.in.next;
        size_t stop = find_byte(start, window, carriage_return);
        text_append(line, start, stop);
        file.in.line_length += stop;
        file.in.next += stop;
        if (stop < window) break;
        // At the Ctrl-Z, which stays unconsumed so that every later look sees it.
        if (file.in.end_mark < file.in.fill) return;
    }
    ++file.in.next;
    if (peek(file) == line_feed) ++file.in.next;
}

line_view read_line_in_place(text_file& file, bounded_text& copy) {
    // Whole in the buffer: its CR, and the byte after it, which may be its LF.
    const unsigned char* start = file.buffer + file.in.next;
    size_t window = file.in.end_mark - file.in.next;
    size_t stop = find_byte(start, window, carriage_return);
    if (stop < window && file.in.next + stop + 1 < file.in.fill) {
        file.in.line_length = stop;
        file.in.next += stop + 1;
        if (file.buffer[file.in.next] == line_feed) ++file.in.next;
        return {start, stop < max_text_length ? stop : max_text_length};
    }
    read_line(file, copy);
    return {copy.bytes, copy.length};
}

namespace {

// The block's last line, too long to hold a pattern, read to its end in the
// blocks after it: where the search goes on.
size_t pass_over_the_rest_of_the_line(text_file& file) {
    bounded_text rest{};
    file.in.next = file.in.fill;
    read_line(file, rest);
    return file.in.next;
}

}  // namespace

bool read_line_holding(text_file& file, const unsigned char* pattern, size_t pattern_length,
                       bounded_text& line) {
    static_assert(!platform::search_skips_lines || platform::file_buffer_size > 2 * max_text_length,
                  "a kept line start and a block to read after it");
    // A pattern counts where it ends within the first 255 characters of its line.
    const size_t reach = max_text_length - pattern_length;
    size_t from = file.in.next;
    for (;;) {
        size_t found =
            from + find_text(file.buffer + from, file.in.end_mark - from, pattern, pattern_length);
        if (found < file.in.end_mark) {
            size_t start = line_start_before(file, found, reach);
            if (start != no_line_start) {
                file.in.next = start;
                read_line(file, line);
                return true;
            }
            from = found + 1;
            continue;
        }
        if (file.in.end_mark < file.in.fill) {  // at the Ctrl-Z
            file.in.next = file.in.end_mark;
            return false;
        }
        // The block is searched; what a later block may still complete is the
        // last line, if it is short enough to hold the pattern yet.
        size_t start = line_start_before(file, file.in.fill, max_text_length - 1);
        if (start == no_line_start) {
            from = pass_over_the_rest_of_the_line(file);  // too long already
            continue;
        }
        if (start == file.in.fill && file.in.fill > file.in.next &&
            file.buffer[file.in.fill - 1] == carriage_return) {
            // The block ends with a CR; an LF that opens the next block is its line end.
            file.in.next = file.in.fill;
            if (peek(file) == line_feed) ++file.in.next;
            from = file.in.next;
            continue;
        }
        size_t kept = file.in.fill - start;
        if (!refill_after(file, start)) {
            file.in.next = file.in.fill;
            return false;
        }
        // Every place that lies wholly in the kept bytes has been searched.
        from = kept >= pattern_length ? kept - pattern_length + 1 : 0;
    }
}

void read_to_end(text_file& file) {
    // Each block's Ctrl-Z is found as it is read; nothing else is looked at.
    while (file.in.end_mark == file.in.fill) {
        file.in.next = file.in.fill;
        if (!refill(file)) return;
    }
    file.in.next = file.in.end_mark;
}

bool ended_before_its_data(text_file& file) {
    if (file.in.end_mark == file.in.fill) return false;  // the data ran out
    if (file.in.end_mark + 1 < file.in.fill) return true;
    // The Ctrl-Z is the block's last byte: one more byte tells.
    unsigned char next = 0;
    size_t got = 0;
    platform::error reason = 0;
    if (!platform::read(file.handle, &next, 1, &got, &reason))
        failed(file, file_operation::read, reason);
    return got > 0;
}

bool end_mark_opens_a_line(const text_file& file) {
    size_t at = file.in.end_mark;
    // At a block's start, what came before is gone: a line's start is the likely case.
    if (at == 0) return true;
    if (file.buffer[at - 1] == carriage_return) return true;
    return file.buffer[at - 1] == line_feed && (at == 1 || file.buffer[at - 2] == carriage_return);
}

size_t last_line_length(const text_file& file) { return file.in.line_length; }

bool end_mark_is_the_first_byte(const text_file& file) {
    return file.in.line_length == 0 && file.in.end_mark == 0 && file.in.next == 0;
}

void write_line(text_file& file, const unsigned char* bytes, size_t length) {
    static const unsigned char line_end[2] = {carriage_return, line_feed};
    put(file, bytes, length);
    put(file, line_end, sizeof line_end);
    if (file.kind == platform::file_kind::character_device) write_out(file);
}

void write_line(text_file& file, const bounded_text& text) {
    write_line(file, text.bytes, text.length);
}

void write_text_line(text_file& file, const unsigned char* bytes, size_t length) {
    if (platform::text_lines_end_in_cr_lf) {
        write_line(file, bytes, length);
        return;
    }
    // POSIX: the LF alone, as a device or a file of this system wants it.
    static const unsigned char line_end[1] = {line_feed};
    put(file, bytes, length);
    put(file, line_end, sizeof line_end);
    if (file.kind == platform::file_kind::character_device) write_out(file);
}

bool end_pass(text_file& file) {
    if (file.state != file_state::writing || file.kind != platform::file_kind::disk_file ||
        file.is_console)
        return true;
    write_out(file);
    // As long as the old list, and no longer, and still the very file compared,
    // unchanged: it stays as it is. Else the new file takes the list.
    if (file.out.mode == writer_mode::comparing && !old_list_is_the_list(file))
        start_new_file(file);
    if (file.out.mode != writer_mode::making_pass_again) return true;
    file.out.mode = writer_mode::writing;
    file.out.pending = 0;
    return false;
}

void close(text_file& file) {
    bool was_writing = file.state == file_state::writing;
    if (was_writing) write_out(file);
    file.state = file_state::closed;
    if (file.is_console) return;
    platform::error reason = 0;
    // An input, a device, a pipe, or the old list that end_pass found equal.
    if (!was_writing || file.kind != platform::file_kind::disk_file ||
        file.out.mode == writer_mode::comparing) {
        if (!platform::close(file.handle, &reason)) failed(file, file_operation::close, reason);
        return;
    }
    if (!platform::finish_new_file(&reason)) failed(file, file_operation::close, reason);
    if (!platform::put_in_place(file.name, &reason)) failed(file, file_operation::replace, reason);
}

bool discard(text_file& file, file_operation* operation, platform::error* reason) {
    bool was_writing = file.state == file_state::writing;
    file.out.pending = 0;
    file.state = file_state::closed;
    if (was_writing && file.kind != platform::file_kind::disk_file) {
        // What a device or a pipe took cannot be taken back.
        *operation = file_operation::close;
        return platform::close(file.handle, reason);
    }
    platform::discard_step step = platform::discard_step::remove;
    if (platform::discard_new_file(&step, reason)) return true;
    switch (step) {
        case platform::discard_step::empty: *operation = file_operation::empty; break;
        case platform::discard_step::remove: *operation = file_operation::remove; break;
        case platform::discard_step::close: *operation = file_operation::close; break;
        case platform::discard_step::put_in_place: *operation = file_operation::replace; break;
    }
    return false;
}
