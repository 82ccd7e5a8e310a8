#include "textfile/text_file.h"

#include "textfile/failure.h"
#include "textfile/line_scan.h"

namespace {

void take_name(text_file& file, const bounded_text& name) {
    size_t length = name.length < max_name_length ? name.length : max_name_length;
    __builtin_memcpy(file.name, name.bytes, length);
    file.name[length] = '\0';
}

// Asks the system again every time the buffer is exhausted: no end state is kept.
void refill(text_file& file) {
    platform::error reason = 0;
    size_t got = 0;
    if (!platform::read(file.handle, file.buffer, sizeof file.buffer, &got, &reason))
        fail(file, file_operation::read, reason);
    file.position = 0;
    file.fill = got;
    file.end_mark = find_end_mark(file);
}

// The next byte without consuming it; Ctrl-Z when no data is left.
unsigned char look(text_file& file) {
    if (file.position == file.fill) refill(file);
    return file.fill == 0 ? end_of_file_mark : file.buffer[file.position];
}

void write_out(text_file& file) {
    size_t pending = file.position;
    if (pending == 0) return;
    // Emptied before the write, so that an interrupt or a failure met during it
    // never writes the same bytes twice.
    file.position = 0;
    platform::signal_fence();
    platform::error reason = 0;
    if (!platform::write(file.handle, file.buffer, pending, &reason))
        fail(file, file_operation::write, reason);
}

void put(text_file& file, const unsigned char* bytes, size_t length) {
    while (length > 0) {
        size_t room = sizeof file.buffer - file.position;
        size_t taken = length < room ? length : room;
        __builtin_memcpy(file.buffer + file.position, bytes, taken);
        platform::signal_fence();
        file.position += taken;
        bytes += taken;
        length -= taken;
        if (file.position == sizeof file.buffer) write_out(file);
    }
}

}  // namespace

void open_for_reading(text_file& file, const bounded_text& name) {
    take_name(file, name);
    file.is_console = false;
    file.position = file.fill = file.end_mark = 0;
    platform::error reason = 0;
    if (!platform::open_for_reading(file.name, &file.handle, &reason))
        fail(file, file_operation::open, reason);
    file.state = file_state::reading;
}

void create_for_writing(text_file& file, const bounded_text& name, const text_file* const* inputs,
                        size_t input_count) {
    take_name(file, name);
    file.is_console = false;
    file.position = file.fill = 0;
    platform::handle open_inputs[4];
    size_t count = 0;
    for (size_t i = 0; i < input_count && count < 4; ++i)
        if (inputs[i]->state == file_state::reading) open_inputs[count++] = inputs[i]->handle;
    platform::error reason = 0;
    switch (platform::create_for_writing(file.name, open_inputs, count, &file.handle, &file.kind,
                                         &reason)) {
        case platform::create_outcome::created: break;
        case platform::create_outcome::is_an_input: fail_as_input(file);
        case platform::create_outcome::failed: fail(file, file_operation::create, reason);
    }
    file.state = file_state::writing;
    watch_output(&file);
}

void reopen(text_file& file) {
    platform::error reason = 0;
    file.state = file_state::closed;
    if (!platform::close(file.handle, &reason)) fail(file, file_operation::reopen, reason);
    file.position = file.fill = file.end_mark = 0;
    if (!platform::open_for_reading(file.name, &file.handle, &reason))
        fail(file, file_operation::reopen, reason);
    file.state = file_state::reading;
}

bool at_end_of_file(text_file& file) { return look(file) == end_of_file_mark; }

void read_line(text_file& file, bounded_text& line) {
    // Most lines lie whole in the buffer, with the byte after their CR: one scan,
    // one copy.
    size_t available = file.fill - file.position;
    size_t window = available < max_text_length ? available : max_text_length;
    const unsigned char* start = file.buffer + file.position;
    size_t stop = find_line_stop(file, window);
    if (stop < window && stop + 1 < available && start[stop] == carriage_return) {
        __builtin_memcpy(line.bytes, start, stop);
        line.length = static_cast<uint8_t>(stop);
        file.position += stop + 1;
        if (start[stop + 1] == line_feed) ++file.position;
        return;
    }

    line.length = 0;
    while (line.length < max_text_length) {
        if (file.position == file.fill) {
            refill(file);
            if (file.fill == 0) return;
        }
        size_t window = file.fill - file.position;
        size_t room = max_text_length - line.length;
        if (window > room) window = room;
        size_t taken = find_line_stop(file, window);
        text_append(line, file.buffer + file.position, taken);
        file.position += taken;
        if (taken < window) break;
    }
    // The rest of the line, cut at 255 characters, is skipped with its line end.
    for (;;) {
        if (file.position == file.fill) {
            refill(file);
            if (file.fill == 0) return;
        }
        size_t window = file.fill - file.position;
        size_t skipped = find_line_stop(file, window);
        file.position += skipped;
        if (skipped < window) break;
    }
    if (file.buffer[file.position] == end_of_file_mark) return;
    ++file.position;
    if (look(file) == line_feed) ++file.position;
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

void close(text_file& file) {
    bool was_output = file.state == file_state::writing && !file.is_console;
    if (file.state == file_state::writing) write_out(file);
    file.state = file_state::closed;
    if (!file.is_console) {
        platform::error reason = 0;
        if (!platform::close(file.handle, &reason)) fail(file, file_operation::close, reason);
    }
    if (was_output) watch_output(nullptr);
}
