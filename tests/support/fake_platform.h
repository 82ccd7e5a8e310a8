// An in-memory stand-in for platform/: files live in a map, reads return as few
// bytes as a test asks, any call can be made to fail, and ending the process
// jumps back to the test, which then looks at what the run left behind.
#ifndef BRISKEL_TESTS_FAKE_PLATFORM_H
#define BRISKEL_TESTS_FAKE_PLATFORM_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct file {
    std::string bytes;
    platform::file_kind kind = platform::file_kind::disk_file;
    bool is_directory = false;
};
inline bool operator==(const file& a, const file& b) {
    return a.bytes == b.bytes && a.kind == b.kind && a.is_directory == b.is_directory;
}

enum class call {
    open,
    create,
    create_new,  // the new file, once the list differs from the old one
    read,
    write,
    close,
    replace,
    remove,
    examine,
    empty
};

struct world {
    std::map<std::string, file> files;
    std::string console;  // what reached standard output
    platform::file_kind console_kind = platform::file_kind::disk_file;
    std::string console_file;  // the name of the file standard output goes to, if any
    std::string standard_error;
    size_t read_chunk = 1 << 20;                        // the most bytes one read hands back
    std::map<std::string, std::vector<size_t>> writes;  // sizes of each write, by file name
    // The n-th call (from 1) of a kind that fails, and the error it gives.
    std::map<std::pair<call, int>, platform::error> failing;
    std::map<call, int> calls;
    std::vector<std::string> names_read;  // every file opened for reading, in order
    // As on DOS: the old list is removed before the new file takes its name.
    bool replace_removes_old_list_first = false;
    bool old_list_gone = false;  // then: the name the new file is yet to take
    std::string final_name;
    // Another program writes the old list in place with these bytes, once, right
    // after the run's first read of it for the comparison.
    std::string old_list_written_in_place;
};

// Where a list is written before it takes its final name.
const std::string new_file_name = "(new list)";

world& the_world();
void reset();
// Makes the n-th call (from 1) of this kind fail with `reason`.
void fail(call kind, int number, platform::error reason);

// Runs the whole program, as main() does, on these command-line pieces;
// returns its exit code.
int run_program(const std::vector<std::string>& pieces);

// Where the next end of the process lands: set by exit_code_of.
extern std::jmp_buf* process_end;

// Runs `operation`; gives the exit code that it ended the process with, or -1
// when it returned. The end jumps back here over the core's frames, which hold
// nothing to destroy: the core is plain structs and fixed buffers. An
// operation must hold nothing to destroy either when it ends the process.
template <typename Operation>
int exit_code_of(Operation operation) {
    std::jmp_buf here;
    std::jmp_buf* const outer = process_end;
    process_end = &here;
    int ended = setjmp(here);
    if (ended == 0) operation();
    process_end = outer;
    return ended == 0 ? -1 : ended - 1;
}

}  // namespace fake

#endif
