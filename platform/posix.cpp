// The POSIX layer: Linux first, the BSDs and macOS by the same calls.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

int saved_argc = 0;
char** saved_argv = nullptr;

void on_interrupt(int) { end_on_user_interrupt(); }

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

}  // namespace

namespace platform {

void start(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
    // A SIGINT ignored by whoever started us (a background job of a
    // non-interactive shell) stays ignored, as in every POSIX tool.
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    if (before.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
    }
    // A closed pipe on the console is a failed write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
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

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    int fd;
    do fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    // open() takes a directory; read() would fail only later, after the output
    // was emptied.
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        *reason = S_ISDIR(status.st_mode) ? EISDIR : last_error();
        ::close(fd);
        return false;
    }
    *kind = kind_of(status);
    *opened = fd;
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    // Opened without O_TRUNC: the file is emptied only once it is known not to be
    // one of the inputs nor standard output.
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return create_outcome::failed;
    }
    create_outcome outcome = create_outcome::created;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *reason = last_error();
        outcome = create_outcome::failed;
    }
    for (size_t i = 0; outcome == create_outcome::created && i <= input_count; ++i) {
        // Standard output counts only as a regular file: /dev/null or a
        // terminal may well be the output too.
        bool is_console = i == input_count;
        struct stat other {};
        if (fstat(is_console ? STDOUT_FILENO : descriptor(inputs[i]), &other) != 0) {
            *reason = last_error();
            outcome = create_outcome::failed;
        } else if (other.st_dev == status.st_dev && other.st_ino == status.st_ino &&
                   (!is_console || S_ISREG(other.st_mode))) {
            outcome = is_console ? create_outcome::is_standard_output : create_outcome::is_an_input;
        }
    }
    if (outcome == create_outcome::created && S_ISREG(status.st_mode) && !empty(fd, reason))
        outcome = create_outcome::failed;
    if (outcome != create_outcome::created) {
        ::close(fd);  // the create has failed already; its reason is the one to report
        return outcome;
    }
    *kind = kind_of(status);
    *created = fd;
    return create_outcome::created;
}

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
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(descriptor(h)) != 0 && errno != EINTR) {
        *reason = last_error();
        return false;
    }
    return true;
}

bool empty(handle h, error* reason) {
    int result;
    do result = ftruncate(descriptor(h), 0);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        *reason = last_error();
        return false;
    }
    return true;
}

bool remove_and_close(handle h, const char* name, error* reason) {
    // The name may be a link: what goes is the file it leads to, and only while
    // that is still the file this handle writes.
    char target[PATH_MAX];
    struct stat named {};
    struct stat open_file {};
    bool looked = realpath(name, target) != nullptr && lstat(target, &named) == 0 &&
                  fstat(descriptor(h), &open_file) == 0;
    bool same = looked && named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
    bool removed = same && unlink(target) == 0;
    if (!removed) {
        // A name that leads elsewhere now no longer holds the file written.
        *reason = looked && !same ? ENOENT : last_error();
    }
    error close_reason = 0;
    if (!close(h, &close_reason) && removed) {
        *reason = close_reason;
        removed = false;
    }
    return removed;
}

bool remove_named(const char* name, error* reason) {
    char target[PATH_MAX];
    if (realpath(name, target) == nullptr || unlink(target) != 0) {
        *reason = last_error();
        return false;
    }
    return true;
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
