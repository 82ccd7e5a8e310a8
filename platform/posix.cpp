// The POSIX layer: Linux first, the BSDs and macOS by the same calls.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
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

handle standard_output() { return STDOUT_FILENO; }

bool describe(handle h, file_kind* kind, error* reason) {
    struct stat status {};
    if (fstat(descriptor(h), &status) != 0) {
        *reason = last_error();
        return false;
    }
    *kind = kind_of(status);
    return true;
}

bool open_for_reading(const char* name, handle* opened, error* reason) {
    int fd;
    do fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    *opened = fd;
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    // Opened without O_TRUNC: the file is emptied only once it is known not to be
    // one of the inputs.
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = last_error();
        return create_outcome::failed;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *reason = last_error();
        ::close(fd);
        return create_outcome::failed;
    }
    for (size_t i = 0; i < input_count; ++i) {
        struct stat input {};
        if (fstat(descriptor(inputs[i]), &input) != 0) {
            *reason = last_error();
            ::close(fd);
            return create_outcome::failed;
        }
        if (input.st_dev == status.st_dev && input.st_ino == status.st_ino) {
            ::close(fd);
            return create_outcome::is_an_input;
        }
    }
    if (S_ISREG(status.st_mode)) {
        int result;
        do result = ftruncate(fd, 0);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            *reason = last_error();
            ::close(fd);
            return create_outcome::failed;
        }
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

bool remove(const char* name, error* reason) {
    if (unlink(name) != 0) {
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
