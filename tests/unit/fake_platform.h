// An in-memory stand-in for platform/: files live in a map, reads return as few
// bytes as a test asks, any call can be made to fail, and ending the process
// throws so that a test can look at what the run left behind.
#ifndef BRISKEL_TESTS_FAKE_PLATFORM_H
#define BRISKEL_TESTS_FAKE_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct file {
    std::string bytes;
    platform::file_kind kind = platform::file_kind::disk_file;
};

enum class call { open, create, read, write, close, remove, describe };

struct process_exit {
    int code;
};

struct world {
    std::map<std::string, file> files;
    std::string console;  // what reached standard output
    platform::file_kind console_kind = platform::file_kind::disk_file;
    std::string standard_error;
    size_t read_chunk = 1 << 20;  // the most bytes one read hands back
    std::vector<size_t> console_writes;
    std::map<std::string, std::vector<size_t>> writes;  // sizes of each write, by file name
    size_t reads = 0;
    // Fail the n-th call (from 1) of one kind with this error.
    call failing_call = call::open;
    int failing_number = 0;
    platform::error failing_error = 0;
    std::map<call, int> calls;
};

world& the_world();
void reset();

// Runs the whole program on these argv pieces; returns its exit code.
int run_program(const std::vector<std::string>& pieces);

}  // namespace fake

#endif
