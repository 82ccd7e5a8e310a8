/*
 * Backs the platform functions with one in-memory world and a table of open handles, and runs the
 * program's core directly on command-line pieces. A test resets the world, sets up files and at
 * most one planned failure, calls run_program and inspects the world. Ending the process is an
 * exception that unwinds to run_program, so a run yields an exit code whether it returns or stops
 * early.
 */
#include "fake_platform.h"

#include <cstring>
#include <new>

#include "run/startup.h"

namespace fake {
namespace {

struct open_file {
    std::string name;
    size_t position = 0;
    bool writing = false;
};

world the_one_world;
std::map<platform::handle, open_file> handles;
platform::handle next_handle = 5;
const platform::handle console_handle = 1;

// Each kind has its own counter, which also rises for calls that succeed. A failure needs both the
// kind and the number to match, so one world can hold only one.
bool counted_call_fails(call kind, platform::error* reason) {
    int number = ++the_one_world.calls[kind];
    if (the_one_world.failing_number == number && the_one_world.failing_call == kind) {
        *reason = the_one_world.failing_error;
        return true;
    }
    return false;
}

}  // namespace

world& the_world() { return the_one_world; }

void reset() {
    the_one_world = world{};
    handles.clear();
    next_handle = 5;
}

int run_program(const std::vector<std::string>& pieces) {
    // The state outlives the call because it is static, so it is cleared before the pieces are
    // added; otherwise parameters of the previous run would remain.
    static run_state state;
    state = run_state{};
    try {
        for (const std::string& piece : pieces)
            split_into_parameters(state.parameters,
                                  reinterpret_cast<const unsigned char*>(piece.data()),
                                  piece.size());
        return run(state);
    } catch (const process_exit& e) {
        return e.code;
    }
}

}  // namespace fake

namespace platform {

using fake::call;

void start(int, char**) {}

// Nothing is offered here because run_program splits the pieces into the state itself.
bool command_line_piece(int, const unsigned char**, size_t*) { return false; }

handle standard_output() { return fake::console_handle; }

bool describe(handle h, file_kind* kind, error* reason) {
    if (fake::counted_call_fails(call::describe, reason)) return false;
    // The console has no entry in handles, so it must be answered before the lookup, which throws
    // for an unknown handle.
    if (h == fake::console_handle) {
        *kind = fake::the_one_world.console_kind;
        return true;
    }
    *kind = fake::the_one_world.files[fake::handles.at(h).name].kind;
    return true;
}

bool open_for_reading(const char* name, handle* opened, error* reason) {
    if (fake::counted_call_fails(call::open, reason)) return false;
    if (fake::the_one_world.files.count(name) == 0) {
        *reason = 2;
        return false;
    }
    *opened = fake::next_handle++;
    fake::handles[*opened] = fake::open_file{name, 0, false};
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    if (fake::counted_call_fails(call::create, reason)) return create_outcome::failed;
    // Inputs are recognised by the names behind their handles, so those handles must still be
    // open. This comes before anything is emptied, which keeps an input's bytes intact.
    for (size_t i = 0; i < input_count; ++i)
        if (fake::handles.at(inputs[i]).name == name) return create_outcome::is_an_input;
    if (fake::counted_call_fails(call::describe, reason)) return create_outcome::failed;
    *kind = fake::the_one_world.files[name].kind;
    // Only the bytes are cleared; the file keeps its kind. A failed describe returns above,
    // leaving the old contents in place.
    fake::the_one_world.files[name].bytes.clear();
    *created = fake::next_handle++;
    fake::handles[*created] = fake::open_file{name, 0, true};
    return create_outcome::created;
}

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    if (fake::counted_call_fails(call::read, reason)) return false;
    // Reads that fail by plan are not included in this count, though they are in calls.
    ++fake::the_one_world.reads;
    fake::open_file& file = fake::handles.at(h);
    const std::string& bytes = fake::the_one_world.files[file.name].bytes;
    // With 5 bytes, read_chunk 2 and a larger capacity, reads give 2, 2, 1 and then 0, which marks
    // the end without an error.
    size_t n = bytes.size() - file.position;
    if (n > capacity) n = capacity;
    if (n > fake::the_one_world.read_chunk) n = fake::the_one_world.read_chunk;
    std::memcpy(buffer, bytes.data() + file.position, n);
    file.position += n;
    *got = n;
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    if (fake::counted_call_fails(call::write, reason)) return false;
    std::string text(reinterpret_cast<const char*>(bytes), length);
    if (h == fake::console_handle) {
        fake::the_one_world.console += text;
        // Console write sizes have their own list, apart from those kept by file name.
        fake::the_one_world.console_writes.push_back(length);
        return true;
    }
    fake::open_file& file = fake::handles.at(h);
    fake::the_one_world.files[file.name].bytes += text;
    fake::the_one_world.writes[file.name].push_back(length);
    return true;
}

bool close(handle h, error* reason) {
    if (fake::counted_call_fails(call::close, reason)) {
        // The handle is gone even though the close failed, so a second close gives 9.
        fake::handles.erase(h);
        return false;
    }
    if (fake::handles.erase(h) == 0) {
        *reason = 9;
        return false;
    }
    return true;
}

bool remove(const char* name, error* reason) {
    if (fake::counted_call_fails(call::remove, reason)) return false;
    // Removing a name that is not in the map also succeeds.
    fake::the_one_world.files.erase(name);
    return true;
}

void write_standard_error(const char* bytes, size_t length) {
    fake::the_one_world.standard_error.append(bytes, length);
    fake::the_one_world.standard_error += '\n';
}

void describe_error(error reason, char* text, size_t capacity) {
    std::string words = "error " + std::to_string(reason);
    std::strncpy(text, words.c_str(), capacity - 1);
    // A text that fills the capacity is copied without a terminator, so the last byte is set here;
    // capacity must be at least 1.
    text[capacity - 1] = '\0';
}

// The code travels unchanged to the catch in run_program, and destructors run on the way.
void exit_process(int code) { throw fake::process_exit{code}; }

}  // namespace platform
