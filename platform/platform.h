// The operating-system seam. Every system call briskel makes goes through one of
// these free functions; platform/posix.cpp, platform/win32.cpp and platform/dos.cpp
// each implement them (DOS all but is_standard_output, which it is never asked),
// and the build links exactly one.
#ifndef BRISKEL_PLATFORM_PLATFORM_H
#define BRISKEL_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

namespace platform {

// The one place where the platforms differ in a value the core uses.
//
// file_buffer_size: how many bytes one system call moves, never a byte of a
// line. Under DOSBox at fixed cycles 4 KiB blocks ran the board 1.7 times as
// fast as 128-byte ones, and five such buffers leave the 64 KiB segment room for
// code and stack (16 KiB ones would not fit); hosted systems move 64 KiB.
// search_skips_lines: hosted systems search a block of the list file for the
// key and pass over the lines around it uncopied; DOS reads every line: there
// the search ran 1.85 times slower, and it would not fit the image.
// max_name_length: a name is used whole up to this length, or refused.
// knows_standard_output_file: whether the system can tell which file standard
// output goes to. slash_question_is_help: whether "/?" asks for the usage.
// names_are_8_3: a name's last part keeps eight characters and three after its
// dot, and the system cuts a longer one.
// text_lines_end_in_cr_lf: how the system's own text lines end, for what is
// written for people (briskel-explain); briskel's console lines and lists end
// in CR LF everywhere.
// file_offset: a place in a file; FAT files end below 4 GiB.
// one_segment: code, data and stack share one 64 KiB segment.
#if defined(BRISKEL_PLATFORM_DOS)
using file_offset = uint32_t;
constexpr size_t default_file_buffer_size = 4096;
constexpr bool search_skips_lines = false;
constexpr size_t max_name_length = 79;
constexpr bool knows_standard_output_file = false;
constexpr bool slash_question_is_help = true;
constexpr bool names_are_8_3 = true;
constexpr bool text_lines_end_in_cr_lf = true;
constexpr bool one_segment = true;
#else
using file_offset = uint64_t;
constexpr bool one_segment = false;
constexpr bool names_are_8_3 = false;
constexpr size_t default_file_buffer_size = size_t{64} * 1024;
constexpr bool search_skips_lines = true;
constexpr size_t max_name_length = 255;
constexpr bool knows_standard_output_file = true;
#if defined(_WIN32)
constexpr bool text_lines_end_in_cr_lf = true;
constexpr bool slash_question_is_help = true;
#else
constexpr bool text_lines_end_in_cr_lf = false;
constexpr bool slash_question_is_help = false;
#endif
#endif
#if defined(BRISKEL_FILE_BUFFER_SIZE)  // test builds, and the benchmark that chose the size
constexpr size_t file_buffer_size = BRISKEL_FILE_BUFFER_SIZE;
#else
constexpr size_t file_buffer_size = default_file_buffer_size;
#endif

// A file handle as the system knows it: a POSIX descriptor, a DOS handle, or a
// Windows HANDLE.
using handle = intptr_t;

// The system's own error number (errno, a DOS error code, GetLastError()).
using error = uint32_t;

enum class file_kind : uint8_t {
    disk_file,         // a regular file: written beside its name and put in place whole
    character_device,  // a terminal, a printer, /dev/null: written out line by line
    other,             // a pipe or a socket: written directly, as a device is
};

// What stands under a list's name now, looked at without writing anything.
enum class name_holds : uint8_t {
    no_list,          // no file, a link to nothing, or a file whose delete is pending
    replaced_unread,  // a file replaced without being read: `replaced_because` says why
    old_list,         // a regular file, opened for reading to be compared
    device,           // a character device: written through open_looked_at
    fifo,             // a FIFO, or a Windows pipe: written through open_looked_at
    an_input,         // a file this run has opened for reading
    standard_output,  // the file standard output goes to
    never_written,    // a block device or a socket
    failed,           // the look itself failed
};

// Called once, first thing in main: takes over the user interrupt, the other
// signals that end a process, and the system's critical-error prompts, and keeps
// the command line for the pieces.
void start(int argc, char** argv);

// The command line as the system hands it, one piece at a time from index 0;
// false when there are no more pieces. Each piece is split by the byte rule on
// its own, and two pieces never join into one parameter.
bool command_line_piece(int index, const unsigned char** bytes, size_t* length);

// Standard output and its kind. Where a process has none at all (a detached
// Windows process), the platform takes its lines and drops them.
bool open_standard_output(handle* h, file_kind* kind, error* reason);
// Whether `name` is the very file that standard output is appended to. False,
// and the reason, when the file could not be examined. Never called where
// knows_standard_output_file is false (DOS), which does not have it.
bool is_standard_output(const char* name, bool* same, error* reason);

// A directory is refused here, before anything is created. The file's identity
// is kept for the rest of the run, also after its close, so that no create can
// write over a file this run has read.
bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason);

// Writing a list. What to do with a name is decided once, above the seam
// (textfile/), for briskel and briskel-explain alike; the seam only answers
// what the name holds and does the system's work. A character device or a pipe
// is written directly, through a handle shown to be the very file looked at. A
// regular file under `name`, or none, is never opened for writing: the list is
// replaced in these steps.
//
//   look_at_list_name   what `name` holds (by identity, not by spelling: a file
//                       this run reads, or the one standard output goes to, is
//                       refused with nothing touched); an old list that is a
//                       regular file is opened for reading as `old_list`, so
//                       that a list with the very same bytes is left alone; one
//                       that cannot be compared (a link's target, a share, one
//                       that cannot be read) is `replaced_unread`, and why;
//   open_looked_at      the device or FIFO looked at, opened for writing only if
//                       the name still leads to that very file, without waiting
//                       (a FIFO nobody reads fails at once);
//   create_new_file     a new file of the run's own, beside `name`, created
//                       exclusively and private to the run;
//   finish_new_file     its final mode, its bytes on the disk, its handle closed
//                       (Windows keeps it for the rename, which goes through it);
//   put_in_place        it takes `name` in one step (a link there is replaced, its
//                       target is not written) and the folder is made durable;
//   discard_new_file    what a failure or an interrupt does instead: the new file
//                       goes, and whatever stood under `name` stays as it was.
//
// The one unfinished new file is kept by the platform, not by the caller: a
// signal handler (POSIX), the Ctrl-C thread (Windows) or int 23h (DOS) may end
// the run at any moment and must find it, whole, to clear it away.
// Why a file under the list's name is replaced without being compared.
enum class replaced_because : uint8_t {
    not_replaced,   // the look found no such file
    on_a_share,     // a network or FUSE file system: a client's cache could answer
    a_link,         // a link: its target is not the list
    not_the_users,  // another user's file, which that user could rewrite later
    unreadable,     // this user may not read it, or DOS cannot open it as a file
    changed,        // another file took the name between the look and the open
    unprovable,     // its entry cannot prove it unchanged (DOS: empty, or dated too lately)
};
name_holds look_at_list_name(const char* name, handle* old_list, file_kind* kind,
                             replaced_because* why, error* reason);
bool open_looked_at(const char* name, handle* opened, error* reason);
// For briskel-explain: whether open_looked_at of the device looked at would be
// allowed, asked without opening it.
bool looked_at_writable(const char* name, error* reason);
bool create_new_file(const char* name, handle* created, error* reason);
// Whether the old list that look_at_list_name opened for reading as
// `old_list` is still the file under `name`, unchanged since its
// open: the same file, the same size and the same change times, as exactly as
// the system keeps them. Only then may a list found equal be left as it is.
// False, and the reason, when the files could not be examined; a name that
// is gone is simply not unchanged.
bool old_list_unchanged(handle old_list, const char* name, bool* unchanged, error* reason);
// What create_new_file needs of the folder, asked without creating anything:
// false, and the reason its create would give, when it would fail. A judged
// list that differs from its old one asks this.
bool new_file_possible(const char* name, error* reason);
// For briskel-explain: whether `name` is a folder that exists (a prefix given
// without its separator); false when it is not, or cannot be asked.
bool names_a_folder(const char* name);
bool finish_new_file(error* reason);
bool put_in_place(const char* name, error* reason);

// What became of the unfinished new file.
enum class discard_step : uint8_t { empty, remove, close, put_in_place };
// The new file that was not put in place, if there is one: cut to nothing
// through its own handle and removed while its name is still that file. Safe to
// call from an interrupt, and a second time. Where the old list was already
// removed (DOS), the new file is put in place instead, as it holds the whole
// list. False, and the step that failed, when that could not be done.
bool discard_new_file(discard_step* failed_step, error* reason);
// The name of the new file last created, for a line about it.
const char* new_file_name();

// Fewer bytes than asked is normal; 0 is the end of the data.
bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason);
// All bytes or a failure.
bool write(handle h, const unsigned char* bytes, size_t length, error* reason);
// An input, the old list read for the comparison, a device or a pipe; the new
// file is closed by finish_new_file.
bool close(handle h, error* reason);

// The failure lines go to standard error, not to the console.
void write_standard_error(const char* bytes, size_t length);
// The system's reason in words, NUL-terminated, at most `capacity` - 1 bytes.
void describe_error(error reason, char* text, size_t capacity);

[[noreturn]] void exit_process(int code);

// Whether a byte ends a name's folder: "/" on POSIX; "\\", "/" and a drive's
// ":" on DOS and Windows.
inline bool ends_a_folder(unsigned char byte) {
#if defined(BRISKEL_PLATFORM_DOS) || defined(_WIN32)
    return byte == '\\' || byte == '/' || byte == ':';
#else
    return byte == '/';
#endif
}
// Where a name's last part begins, after its folder (0 for a name without one).
inline size_t last_part_start(const unsigned char* name, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (ends_a_folder(name[i])) start = i + 1;
    return start;
}

// Keeps the compiler from moving buffer stores across it, so that an interrupt
// that writes out the console sees only bytes already stored. On POSIX and DOS
// the handler interrupts this very thread, which always sees its own stores in
// order: a compiler barrier is all it needs. Windows runs its Ctrl-C handler on
// another thread; there it is enough only because x86-64, the one Windows
// target, keeps stores in order (a weakly ordered one would need a fence).
inline void signal_fence() { __asm__ __volatile__("" ::: "memory"); }

}  // namespace platform

// Implemented by the run and called by the platform's interrupt handler: writes
// out what waits in the console's buffer, clears away the unfinished list and
// ends the process with exit code 255.
[[noreturn]] void end_on_user_interrupt();
// Implemented by the run and called by the platform's handler of a signal that
// ends the process (POSIX: SIGTERM, SIGHUP, SIGQUIT): the same clean-up; the
// platform then lets the signal end the process.
void clean_up_before_termination();

#endif
