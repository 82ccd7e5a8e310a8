#include "fake_platform.h"

#include <cstring>

#include "run/run.h"
#include "run/startup.h"

namespace fake {
namespace {

struct open_file {
    std::string name;
    size_t position = 0;
};

world the_one_world;
std::map<platform::handle, open_file> handles;
platform::handle next_handle = 5;
const platform::handle console_handle = 1;

bool counted_call_fails(call kind, platform::error* reason) {
    int number = ++the_one_world.calls[kind];
    auto found = the_one_world.failing.find({kind, number});
    if (found == the_one_world.failing.end()) return false;
    *reason = found->second;
    return true;
}

}  // namespace

world& the_world() { return the_one_world; }

void fail(call kind, int number, platform::error reason) {
    the_one_world.failing[{kind, number}] = reason;
}

void reset() {
    the_one_world = world{};
    handles.clear();
    next_handle = 5;
}

int run_program(const std::vector<std::string>& pieces) {
    static run_state state;
    state = run_state{};
    return exit_code_of([&] {
        for (const std::string& piece : pieces)
            split_into_parameters(state.parameters,
                                  reinterpret_cast<const unsigned char*>(piece.data()),
                                  piece.size());
        platform::exit_process(run(state));
    });
}

}  // namespace fake

namespace platform {

using fake::call;

void start(int, char**) {}

bool command_line_piece(int, const unsigned char**, size_t*) { return false; }

bool open_standard_output(handle* h, file_kind* kind, error* reason) {
    if (fake::counted_call_fails(call::examine, reason)) return false;
    *h = fake::console_handle;
    *kind = fake::the_one_world.console_kind;
    return true;
}

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    if (fake::counted_call_fails(call::open, reason)) return false;
    auto found = fake::the_one_world.files.find(name);
    if (found == fake::the_one_world.files.end()) {
        *reason = 2;
        return false;
    }
    if (found->second.is_directory) {
        *reason = 21;
        return false;
    }
    *kind = found->second.kind;
    *opened = fake::next_handle++;
    fake::handles[*opened] = fake::open_file{name, 0};
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    if (fake::counted_call_fails(call::create, reason)) return create_outcome::failed;
    for (size_t i = 0; i < input_count; ++i)
        if (fake::handles.at(inputs[i]).name == name) return create_outcome::is_an_input;
    if (fake::the_one_world.console_file == name) return create_outcome::is_standard_output;
    if (fake::counted_call_fails(call::examine, reason)) return create_outcome::failed;
    fake::file& file = fake::the_one_world.files[name];
    *kind = file.kind;
    if (fake::counted_call_fails(call::empty, reason)) return create_outcome::failed;
    // A device or a pipe is not emptied: what was written to it stays written.
    if (file.kind == file_kind::disk_file) file.bytes.clear();
    *created = fake::next_handle++;
    fake::handles[*created] = fake::open_file{name, 0};
    return create_outcome::created;
}

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    if (fake::counted_call_fails(call::read, reason)) return false;
    fake::open_file& file = fake::handles.at(h);
    const std::string& bytes = fake::the_one_world.files[file.name].bytes;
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
        return true;
    }
    fake::open_file& file = fake::handles.at(h);
    fake::the_one_world.files[file.name].bytes += text;
    fake::the_one_world.writes[file.name].push_back(length);
    return true;
}

bool close(handle h, error* reason) {
    if (fake::counted_call_fails(call::close, reason)) {
        fake::handles.erase(h);
        return false;
    }
    if (fake::handles.erase(h) == 0) {
        *reason = 9;
        return false;
    }
    return true;
}

bool empty(handle h, error* reason) {
    if (fake::counted_call_fails(call::empty, reason)) return false;
    fake::the_one_world.files[fake::handles.at(h).name].bytes.clear();
    return true;
}

bool remove_and_close(handle h, const char* name, error* reason) {
    bool removed = !fake::counted_call_fails(call::remove, reason);
    if (removed) fake::the_one_world.files.erase(name);
    error close_reason = 0;
    if (!close(h, &close_reason) && removed) {
        *reason = close_reason;
        removed = false;
    }
    return removed;
}

bool remove_named(const char* name, error* reason) {
    if (fake::counted_call_fails(call::remove, reason)) return false;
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
    text[capacity - 1] = '\0';
}

void exit_process(int code) { throw fake::process_exit{code}; }

}  // namespace platform
