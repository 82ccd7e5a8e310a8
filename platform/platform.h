// The operating-system seam. Every system call briskel makes goes through one of
// these free functions; platform/posix.cpp, platform/win32.cpp and platform/dos.cpp
// each implement all of them, and the build links exactly one.
#ifndef BRISKEL_PLATFORM_PLATFORM_H
#define BRISKEL_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

namespace platform {

// The one place where the platforms differ in a value the core uses. DOS moves
// 128-byte blocks; hosted systems move more per call, which changes only how
// many bytes one system call carries, never a byte of a line.
// Hosted systems also search a block of the list file for the key and pass over
// the lines around it uncopied; DOS reads every line, which on its 128-byte
// blocks is as fast and keeps the image small.
#if defined(BRISKEL_PLATFORM_DOS)
constexpr size_t file_buffer_size = 128;
constexpr bool search_skips_lines = false;
#else
#if defined(BRISKEL_FILE_BUFFER_SIZE)  // for the benchmark that chose the size
constexpr size_t file_buffer_size = BRISKEL_FILE_BUFFER_SIZE;
#else
constexpr size_t file_buffer_size = size_t{64} * 1024;
#endif
constexpr bool search_skips_lines = true;
#endif

// How many open inputs a create can be asked to keep clear of.
constexpr size_t max_guarded_inputs = 4;

// A file handle as the system knows it: a POSIX descriptor, a DOS handle, or a
// Windows HANDLE.
using handle = intptr_t;

// The system's own error number (errno, a DOS error code, GetLastError()).
using error = uint32_t;

enum class file_kind : uint8_t {
    disk_file,         // a regular file: may be removed when a write fails
    character_device,  // a terminal, a printer, /dev/null: written out line by line
    other,             // a pipe or a socket: neither
    none,              // no standard output at all (a detached Windows process)
};

enum class create_outcome : uint8_t { created, failed, is_an_input, is_standard_output };

// Called once, first thing in main: takes over the user interrupt and the
// system's critical-error prompts, and keeps the command line for the pieces.
void start(int argc, char** argv);

// The command line as the system hands it, one piece at a time from index 0;
// false when there are no more pieces. Each piece is split by the byte rule on
// its own, and two pieces never join into one parameter.
bool command_line_piece(int index, const unsigned char** bytes, size_t* length);

// Standard output and its kind; file_kind::none where the process has none.
bool open_standard_output(handle* h, file_kind* kind, error* reason);

// A directory is refused here, before anything is created.
bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason);
// Creates or empties `name`, unless it is the same file (by identity, not by
// spelling) as one of the open handles in `inputs`, or as standard output; then
// nothing is touched. Its kind is known before it is emptied, so that no failure
// can leave an emptied file behind whose kind is unknown.
create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason);
// Fewer bytes than asked is normal; 0 is the end of the data.
bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason);
// All bytes or a failure.
bool write(handle h, const unsigned char* bytes, size_t length, error* reason);
bool close(handle h, error* reason);

// An unfinished disk file: cut to nothing through its own handle, then removed
// while `name` still leads to that same file (a link to it may stay). The
// removal releases `h` whether it succeeds or not.
bool empty(handle h, error* reason);
bool remove_and_close(handle h, const char* name, error* reason);
// The same when the handle is gone already (its close failed): the file that
// `name` leads to is removed.
bool remove_named(const char* name, error* reason);

// The failure lines go to standard error, not to the console.
void write_standard_error(const char* bytes, size_t length);
// The system's reason in words, NUL-terminated, at most `capacity` - 1 bytes.
void describe_error(error reason, char* text, size_t capacity);

[[noreturn]] void exit_process(int code);

// Keeps the compiler from moving buffer stores across it, so that an interrupt
// that writes out the console sees only bytes already stored.
inline void signal_fence() { __asm__ __volatile__("" ::: "memory"); }

}  // namespace platform

// Implemented by the run and called by the platform's interrupt handler: writes
// out what waits in the console's buffer and ends the process with exit code 255.
[[noreturn]] void end_on_user_interrupt();

#endif
