// The POSIX layer: Linux first, the BSDs and macOS by the same calls.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

int saved_argc = 0;
char** saved_argv = nullptr;

// The signals that end a run, and that are held while the new file's record
// changes, so that their handlers always find it whole.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void on_interrupt(int) { end_on_user_interrupt(); }

void on_termination(int signal_number) {
    clean_up_before_termination();
    // Ended by the signal itself, as whoever sent it expects.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // only if the signal did not end the process
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : ending_signals) sigaddset(&set, s);
    return set;
}

struct held_signals {
    sigset_t before;
    held_signals() {
        sigset_t set = ending_signal_set();
        sigprocmask(SIG_BLOCK, &set, &before);
    }
    ~held_signals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;
};

// A closed standard error would hand its descriptor to the first file opened,
// and the failure line would land in that file.
void keep_descriptor_open(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    int spare = open("/dev/null", O_RDWR);
    if (spare < 0 || spare == fd) return;
    dup2(spare, fd);
    ::close(spare);
}

platform::error last_error() { return static_cast<platform::error>(errno); }

int descriptor(platform::handle h) { return static_cast<int>(h); }

platform::file_kind kind_of(const struct stat& status) {
    return S_ISREG(status.st_mode)   ? platform::file_kind::disk_file
           : S_ISCHR(status.st_mode) ? platform::file_kind::character_device
                                     : platform::file_kind::other;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every file this run has opened for reading, by identity. A conference file
// replaced between two passes adds one; when the table is full the newest
// entry gives way, and the files read first stay guarded.
struct stat files_read[8];
size_t files_read_count = 0;

bool was_read(const struct stat& status) {
    for (size_t i = 0; i < files_read_count; ++i)
        if (same_file(files_read[i], status)) return true;
    return false;
}

void remember_file_read(const struct stat& status) {
    if (was_read(status)) return;
    size_t slot = files_read_count < sizeof files_read / sizeof files_read[0]
                      ? files_read_count++
                      : files_read_count - 1;
    files_read[slot] = status;
}

// Whether `status` is the file standard output goes to. Standard output only
// counts as a regular file: /dev/null or a terminal may well be the output too.
bool is_standard_output_file(const struct stat& status, bool* same, platform::error* reason) {
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) != 0) {
        *reason = last_error();
        return false;
    }
    *same = S_ISREG(output.st_mode) && same_file(output, status);
    return true;
}

// The list being written under a name of its own, beside its final name.
struct new_file_record {
    char name[platform::max_name_length + 32];
    int fd;       // -1 once it is closed
    bool exists;  // created, and neither put in place nor removed
    bool keeps_old_mode;
    struct stat old;  // the file it replaces, whose mode and owner it takes
};
new_file_record new_file{{}, -1, false, false, {}};

// The new file's name: the final name's folder, then ".briskel-PID-N".
bool make_new_file_name(const char* final_name, unsigned attempt) {
    size_t folder = 0;
    for (size_t i = 0; final_name[i] != '\0'; ++i)
        if (final_name[i] == '/') folder = i + 1;
    if (folder > platform::max_name_length) return false;
    memcpy(new_file.name, final_name, folder);
    int n = snprintf(new_file.name + folder, sizeof new_file.name - folder, ".briskel-%ld-%u",
                     static_cast<long>(getpid()), attempt);
    return n > 0 && static_cast<size_t>(n) < sizeof new_file.name - folder;
}

bool open_directly(const char* name, platform::handle* created, platform::file_kind* kind,
                   platform::error* reason) {
    int fd;
    do fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *reason = last_error();
        ::close(fd);  // the create has failed already; its reason is the one to report
        return false;
    }
    *kind = kind_of(status);
    *created = fd;
    return true;
}

}  // namespace

namespace platform {

void start(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
    // A signal ignored by whoever started us (SIGINT in a background job of a
    // non-interactive shell, SIGHUP under nohup) stays ignored, as in every
    // POSIX tool. The handlers hold the other ending signals while they run.
    for (int s : ending_signals) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = s == SIGINT ? on_interrupt : on_termination;
        action.sa_mask = ending_signal_set();
        sigaction(s, &action, nullptr);
    }
    // A closed pipe on the console is a failed write, not a killed process, and
    // a file-size limit a failed write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    keep_descriptor_open(STDIN_FILENO);
    keep_descriptor_open(STDERR_FILENO);
}

bool command_line_piece(int index, const unsigned char** bytes, size_t* length) {
    if (index + 1 >= saved_argc) return false;
    const char* piece = saved_argv[index + 1];
    *bytes = reinterpret_cast<const unsigned char*>(piece);
    *length = strlen(piece);
    return true;
}

bool open_standard_output(handle* h, file_kind* kind, error* reason) {
    *h = STDOUT_FILENO;
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0) {
        *reason = last_error();
        return false;
    }
    *kind = kind_of(status);
    return true;
}

bool is_standard_output(const char* name, bool* same, error* reason) {
    struct stat named {};
    if (stat(name, &named) != 0) {
        *reason = last_error();
        return false;
    }
    return is_standard_output_file(named, same, reason);
}

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    int fd;
    do fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    // open() takes a directory; read() would fail only later.
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        *reason = S_ISDIR(status.st_mode) ? EISDIR : last_error();
        ::close(fd);
        return false;
    }
    remember_file_read(status);
    *kind = kind_of(status);
    *opened = fd;
    return true;
}

bool names_a_file_read(const char* name) {
    struct stat named {};
    return stat(name, &named) == 0 && was_read(named);
}

create_outcome create_for_writing(const char* name, handle* created, file_kind* kind,
                                  error* reason) {
    // What the name leads to now, a link followed: never opened for writing
    // unless it is a device or a pipe.
    struct stat named {};
    bool exists = stat(name, &named) == 0;
    if (!exists && errno != ENOENT) {
        *reason = last_error();
        return create_outcome::failed;
    }
    if (exists) {
        if (S_ISDIR(named.st_mode)) {
            *reason = EISDIR;
            return create_outcome::failed;
        }
        if (was_read(named)) return create_outcome::is_an_input;
        bool is_output = false;
        if (!is_standard_output_file(named, &is_output, reason)) return create_outcome::failed;
        if (is_output) return create_outcome::is_standard_output;
        if (!S_ISREG(named.st_mode)) {
            if (!open_directly(name, created, kind, reason)) return create_outcome::failed;
            return create_outcome::created;
        }
    }
    int fd = -1;
    {
        held_signals held;
        for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            if (!make_new_file_name(name, attempt)) {
                errno = ENAMETOOLONG;
                break;
            }
            do fd = open(new_file.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            while (fd < 0 && errno == EINTR);
            if (fd < 0 && errno != EEXIST) break;  // a leftover of a killed run: the next name
        }
        if (fd >= 0) {
            new_file.fd = fd;
            new_file.exists = true;
            new_file.keeps_old_mode = exists;
            new_file.old = named;
        }
    }
    if (fd < 0) {
        *reason = last_error();
        return create_outcome::failed;
    }
    *kind = file_kind::disk_file;
    *created = fd;
    return create_outcome::created;
}

bool put_in_place(const char* name, error* reason) {
    held_signals held;
    if (rename(new_file.name, name) != 0) {
        *reason = last_error();
        return false;
    }
    new_file.exists = false;
    return true;
}

bool discard_new_file(discard_step* failed_step, error* reason) {
    held_signals held;
    if (!new_file.exists) return true;
    new_file.exists = false;
    bool done = true;
    int fd = new_file.fd;
    new_file.fd = -1;
    if (fd >= 0) {
        int result;
        do result = ftruncate(fd, 0);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            *failed_step = discard_step::empty;
            *reason = last_error();
            done = false;
        }
    }
    // Removed only while the name is still the file written, if it is still open.
    struct stat named {};
    struct stat open_file {};
    bool looked = lstat(new_file.name, &named) == 0 && (fd < 0 || fstat(fd, &open_file) == 0);
    bool same = looked && (fd < 0 || same_file(named, open_file));
    if (!same || unlink(new_file.name) != 0) {
        if (done) {
            *failed_step = discard_step::remove;
            // A name that leads elsewhere now no longer holds the file written.
            *reason = looked && !same ? ENOENT : last_error();
        }
        done = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && done) {
        *failed_step = discard_step::close;
        *reason = last_error();
        done = false;
    }
    return done;
}

const char* new_file_name() { return new_file.name; }

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    ssize_t n;
    do n = ::read(descriptor(h), buffer, capacity);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        *reason = last_error();
        return false;
    }
    *got = static_cast<size_t>(n);
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    while (length > 0) {
        ssize_t n = ::write(descriptor(h), bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = n < 0 ? last_error() : EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool close(handle h, error* reason) {
    int fd = descriptor(h);
    bool ok = true;
    if (new_file.exists && fd == new_file.fd) {
        // The replaced list keeps its permissions, and its owner and group
        // where this process may give them.
        const struct stat& old = new_file.old;
        if (new_file.keeps_old_mode) {
            if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
                (errno != EPERM ||
                 (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)))
                ok = false;
            // The permissions only: a set-id or sticky bit planted on an old
            // list is not carried over.
            if (ok && fchmod(fd, old.st_mode & 0777) != 0) ok = false;
        }
        // On the disk before it takes the old list's place: after a crash the
        // name holds the old list or the new one, never an empty file.
        if (ok) {
            int result;
            do result = fsync(fd);
            while (result != 0 && errno == EINTR);
            ok = result == 0;
        }
        if (!ok) *reason = last_error();
        held_signals held;
        new_file.fd = -1;
    }
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR && ok) {
        *reason = last_error();
        ok = false;
    }
    return ok;
}

void write_standard_error(const char* bytes, size_t length) {
    // The line is the last thing a failing run does; if standard error refuses it
    // too, exit code 1 still tells the host.
    error ignored = 0;
    if (write(STDERR_FILENO, reinterpret_cast<const unsigned char*>(bytes), length, &ignored))
        write(STDERR_FILENO, reinterpret_cast<const unsigned char*>("\n"), 1, &ignored);
}

void describe_error(error reason, char* text, size_t capacity) {
    const char* words = strerror(static_cast<int>(reason));
    size_t length = strlen(words);
    if (length >= capacity) length = capacity - 1;
    memcpy(text, words, length);
    text[length] = '\0';
}

void exit_process(int code) { _exit(code); }

}  // namespace platform
