#include "fake_platform.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "run/run.h"

namespace fake {
namespace {

struct open_file {
    std::string name;
    size_t position = 0;
};

world the_one_world;
std::vector<std::string> command_line;
std::map<platform::handle, open_file> handles;
platform::handle next_handle = 5;
// The old list opened for the comparison, and its bytes then.
platform::handle compared_handle = -1;
std::string compared_bytes;
const platform::handle console_handle = 1;

// The counter rises before the lookup, so numbering starts at 1 and successful calls count too.
// With {read, 3} planned, reads 1 and 2 pass, read 3 fails and read 4 passes again. The reason is
// written only on failure.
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
    compared_handle = -1;
    compared_bytes.clear();
}

std::jmp_buf* process_end = nullptr;

// The pieces are copied to a global because the program fetches them through command_line_piece.
// Both ways out end in exit_process: a returned code is passed to it here, and an earlier exit
// jumps straight back to exit_code_of.
int run_program(const std::vector<std::string>& pieces) {
    command_line = pieces;
    return exit_code_of([] { platform::exit_process(run_process()); });
}

}  // namespace fake

namespace platform {

using fake::call;

void start(int, char**) {}

// The bytes handed out belong to command_line, so they stay valid until the next run_program
// assigns it.
bool command_line_piece(int index, const unsigned char** bytes, size_t* length) {
    if (index < 0 || static_cast<size_t>(index) >= fake::command_line.size()) return false;
    const std::string& piece = fake::command_line[static_cast<size_t>(index)];
    *bytes = reinterpret_cast<const unsigned char*>(piece.data());
    *length = piece.size();
    return true;
}

bool open_standard_output(handle* h, file_kind* kind, error* reason) {
    // This shares the examine counter with create_or_judge: if standard output is opened first,
    // the examine of the first create is number 2.
    if (fake::counted_call_fails(call::examine, reason)) return false;
    *h = fake::console_handle;
    *kind = fake::the_one_world.console_kind;
    return true;
}

bool is_standard_output(const char* name, bool* same, error*) {
    *same = fake::the_one_world.console_file == name;
    return true;
}

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    // A planned failure wins over a missing name, which gives 2, and that over a directory, which
    // gives 21. None of the three uses up a handle number or records the name as read.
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
    // The name stays here after the handle is closed, so a later create of the same name is still
    // refused as an input.
    fake::the_one_world.names_read.push_back(name);
    return true;
}

namespace {

bool names_a_file_read(const char* name) {
    for (const std::string& read : fake::the_one_world.names_read)
        if (read == name) return true;
    return false;
}

}  // namespace

name_holds look_at_list_name(const char* name, handle* old_list, file_kind* kind,
                             replaced_because* why, error* reason) {
    *why = replaced_because::not_replaced;
    if (fake::counted_call_fails(call::create, reason)) return name_holds::failed;
    if (names_a_file_read(name)) return name_holds::an_input;
    if (fake::the_one_world.console_file == name) return name_holds::standard_output;
    if (fake::counted_call_fails(call::examine, reason)) return name_holds::failed;
    auto existing = fake::the_one_world.files.find(name);
    *kind = file_kind::disk_file;
    if (existing == fake::the_one_world.files.end() || existing->second.is_directory)
        return name_holds::no_list;
    if (existing->second.kind != file_kind::disk_file) {
        // A device or a pipe is written directly.
        *kind = existing->second.kind;
        return *kind == file_kind::other ? name_holds::fifo : name_holds::device;
    }
    // The old list, read to be compared with the new one.
    *old_list = fake::next_handle++;
    fake::handles[*old_list] = fake::open_file{name, 0};
    fake::compared_handle = *old_list;
    fake::compared_bytes = existing->second.bytes;
    return name_holds::old_list;
}

bool open_looked_at(const char* name, handle* opened, error*) {
    *opened = fake::next_handle++;
    fake::handles[*opened] = fake::open_file{name, 0};
    return true;
}

bool looked_at_writable(const char*, error*) { return true; }

bool old_list_unchanged(handle old_list, const char* name, bool* unchanged, error* reason) {
    if (fake::counted_call_fails(call::examine, reason)) return false;
    auto found = fake::the_one_world.files.find(name);
    *unchanged = old_list == fake::compared_handle && found != fake::the_one_world.files.end() &&
                 found->second.bytes == fake::compared_bytes;
    return true;
}

bool names_a_folder(const char* name) {
    auto found = fake::the_one_world.files.find(name);
    return found != fake::the_one_world.files.end() && found->second.is_directory;
}

bool new_file_possible(const char*, error* reason) {
    return !fake::counted_call_fails(call::create_new, reason);
}

bool create_new_file(const char*, handle* created, error* reason) {
    if (fake::counted_call_fails(call::create_new, reason)) return false;
    // Assigning a fresh file empties whatever an earlier attempt left under this name.
    fake::the_one_world.files[fake::new_file_name] = fake::file{};
    *created = fake::next_handle++;
    fake::handles[*created] = fake::open_file{fake::new_file_name, 0};
    return true;
}

// Finds the new file's handle by name and closes it through close, so failures planned for close
// show up here. Returning at once matters, because close erases the entry the loop stands on. With
// no such handle open the reason is 9.
bool finish_new_file(error* reason) {
    for (const auto& open : fake::handles)
        if (open.second.name == fake::new_file_name) return close(open.first, reason);
    *reason = 9;
    return false;
}

bool put_in_place(const char* name, error* reason) {
    fake::world& w = fake::the_one_world;
    // The old list goes before the replace can fail. After a failure old_list_gone and final_name
    // stay set, and discard_new_file relies on them.
    if (w.replace_removes_old_list_first) {
        w.files.erase(name);
        w.final_name = name;
        w.old_list_gone = true;
    }
    if (fake::counted_call_fails(call::replace, reason)) return false;
    w.old_list_gone = false;
    // From here the new file must exist under new_file_name; its contents move to the final name.
    auto found = fake::the_one_world.files.find(fake::new_file_name);
    fake::the_one_world.files[name] = found->second;
    fake::the_one_world.files.erase(found);
    auto sizes = fake::the_one_world.writes.find(fake::new_file_name);
    // The recorded write sizes move along, so a test finds them under the final name. A file that
    // was never written to has no entry to move.
    if (sizes != fake::the_one_world.writes.end()) {
        fake::the_one_world.writes[name] = sizes->second;
        fake::the_one_world.writes.erase(sizes);
    }
    return true;
}

bool discard_new_file(discard_step* failed_step, error* reason) {
    if (fake::the_one_world.files.count(fake::new_file_name) == 0) return true;
    // With the old list gone, the new file is the only copy left, so it is put in place rather
    // than deleted. If replace 1 failed, this retry is replace 2; if that fails as well,
    // put_in_place has set old_list_gone again.
    if (fake::the_one_world.old_list_gone) {
        fake::the_one_world.old_list_gone = false;
        std::string final_name = fake::the_one_world.final_name;
        if (put_in_place(final_name.c_str(), reason)) return true;
        *failed_step = discard_step::put_in_place;
        return false;
    }
    bool open = false;
    // The handles are dropped before any step can fail. Going on from the iterator that erase
    // returns keeps the loop valid.
    for (auto it = fake::handles.begin(); it != fake::handles.end();)
        if (it->second.name == fake::new_file_name) {
            open = true;
            it = fake::handles.erase(it);
        } else {
            ++it;
        }
    // The empty call is counted only when a handle was open.
    if (open && fake::counted_call_fails(call::empty, reason)) {
        *failed_step = discard_step::empty;
        return false;
    }
    // Emptying comes first, so a failed remove leaves a file of no bytes behind.
    fake::the_one_world.files[fake::new_file_name].bytes.clear();
    if (fake::counted_call_fails(call::remove, reason)) {
        *failed_step = discard_step::remove;
        return false;
    }
    fake::the_one_world.files.erase(fake::new_file_name);
    return true;
}

const char* new_file_name() { return fake::new_file_name.c_str(); }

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
    std::string& in_place = fake::the_one_world.old_list_written_in_place;
    if (h == fake::compared_handle && !in_place.empty()) {
        fake::the_one_world.files[file.name].bytes = in_place;
        in_place.clear();
    }
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    if (fake::counted_call_fails(call::write, reason)) return false;
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // The console is tested first because its handle, 1, has no entry in handles, whose numbers
    // start at 5.
    if (h == fake::console_handle) {
        fake::the_one_world.console += text;
        return true;
    }
    fake::open_file& file = fake::handles.at(h);
    // Writing appends to the file whatever the handle's position is, and records the length of
    // each write.
    fake::the_one_world.files[file.name].bytes += text;
    fake::the_one_world.writes[file.name].push_back(length);
    return true;
}

bool close(handle h, error* reason) {
    // Even a failed close gives up the handle, so closing it again yields 9.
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

void write_standard_error(const char* bytes, size_t length) {
    fake::the_one_world.standard_error.append(bytes, length);
    fake::the_one_world.standard_error += '\n';
}

void describe_error(error reason, char* text, size_t capacity) {
    std::string words = "error " + std::to_string(reason);
    // strncpy adds no terminator when it cuts, hence the next line; capacity must be at least 1.
    // With capacity 8, "error 21" becomes "error 2".
    std::strncpy(text, words.c_str(), capacity - 1);
    text[capacity - 1] = '\0';
}

void exit_process(int code) {
    if (fake::process_end == nullptr) std::abort();  // a test that does not expect the end
    // setjmp gives 0 on its direct return, so the code travels one higher and exit_code_of takes 1
    // off. Code 0 travels as 1, and 256 is masked to 0 first.
    std::longjmp(*fake::process_end, (code & 0xFF) + 1);
}

}  // namespace platform
