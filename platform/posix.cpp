// The POSIX layer: Linux first, the BSDs and macOS by the same calls.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(__linux__)
#include <sys/vfs.h>
#else
#include <sys/mount.h>
#endif
#include <time.h>
#include <unistd.h>

#include "platform/common.h"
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

// Failures of this layer's own: the rename was refused for as long as it was
// tried; an input is a device, which would be read for ever (/dev/zero) or
// wait for a keyboard or a line (a terminal, a serial port).
constexpr platform::error held_open = 0x20000001;
constexpr platform::error device_as_input = 0x20000002;

platform::error last_error() { return static_cast<platform::error>(errno); }

// Waits the platforms' pause, as long as a signal leaves it.
void pause_briefly() {
    struct timespec rest {};
    rest.tv_nsec = static_cast<long>(platform::pause_milliseconds) * 1000 * 1000;
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// A file server that restarts answers EAGAIN for a moment (the kernel SMB
// client across an smbd restart): an open, a read or a write of a file, which
// never waits on a local disk, is tried again before its failure counts.
bool server_not_ready(int error_number, int* tries) {
    if (error_number != EAGAIN || ++*tries >= platform::server_restart_tries) return false;
    pause_briefly();
    return true;
}

// The system-call discipline, named once. A call that a signal interrupts
// before it does anything (EINTR) is made again. No descriptor outlives an
// exec (O_CLOEXEC, always).
int robust_open(const char* name, int flags, mode_t mode = 0) {
    int fd;
    int tries = 0;
    do fd = open(name, flags | O_CLOEXEC, mode);
    while (fd < 0 && (errno == EINTR || server_not_ready(errno, &tries)));
    return fd;
}

int robust_fsync(int fd) {
    int result;
    do result = fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

int robust_ftruncate(int fd, off_t length) {
    int result;
    do result = ftruncate(fd, length);
    while (result != 0 && errno == EINTR);
    return result;
}

// On Linux the descriptor is gone even when close reports EINTR: no failure.
bool robust_close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

int descriptor(platform::handle h) { return static_cast<int>(h); }

platform::file_kind kind_of(const struct stat& status) {
    return S_ISREG(status.st_mode)   ? platform::file_kind::disk_file
           : S_ISCHR(status.st_mode) ? platform::file_kind::character_device
                                     : platform::file_kind::other;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

platform::files_read_table<struct stat, 8, same_file> files_read{};

// Whether the file is on a network or FUSE file system, where a client's
// cache may answer for what the server holds.
bool is_on_a_share(int fd) {
#if defined(__linux__)
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;  // unknown: trusted no more than a share
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x65735546UL:  // FUSE: sshfs, smbnetfs, bindfs and the like
        case 0x01021997UL:  // 9p
        case 0x5346414FUL:  // AFS
        case 0x6B414653UL:  // kAFS
        case 0x00C36400UL:  // Ceph
        case 0x73757245UL:  // Coda
        case 0x564CUL:      // NCP
        case 0x0BD00BD0UL:  // Lustre
            return true;
        default: return false;
    }
#else
    struct statfs fs {};
    return fstatfs(fd, &fs) != 0 || (fs.f_flags & MNT_LOCAL) == 0;
#endif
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
    size_t folder_length;  // name[0, folder_length) is the folder as the final name spells it
    int fd;                // -1 once it is closed
    bool exists;           // created, and neither put in place nor removed
    bool keeps_owner;      // it replaces a regular file whose owner and group it takes
    bool on_a_share;       // its folder is on a network or FUSE file system
    mode_t mode;           // what it is given just before it takes the final name
    uid_t owner;
    gid_t group;
};
new_file_record new_file{{}, 0, -1, false, false, false, 0, 0, 0};

// Whether a refused rename says that another program holds the list open:
// busy, or on a share the refusals its servers give for an open file.
bool refused_while_held(int error_number) {
    if (error_number == EBUSY || error_number == ETXTBSY) return true;
    return new_file.on_a_share && (error_number == EACCES || error_number == EPERM ||
                                   error_number == EEXIST || error_number == EAGAIN);
}

// A new list gets what a file created under the final name would have got.
mode_t mode_of_a_new_file = 0644;

// How long a leftover stays untouched before it counts as one: an hour by the
// file system's clock, a day on a share, where a client's clock sets the
// times (the SMB server takes the write time a client sends).
constexpr long leftover_age_seconds = 3600;
constexpr long leftover_age_seconds_on_a_share = 86400;
using platform::is_leftover_name;
using platform::new_file_stem;

// The new file lives in the final name's folder, as the final name spells it.
void take_folder(const char* final_name) {
    size_t folder = platform::last_part_start(reinterpret_cast<const unsigned char*>(final_name),
                                              strlen(final_name));
    memcpy(new_file.name, final_name, folder);
    new_file.name[folder] = '\0';
    new_file.folder_length = folder;
}

// The new file's name after its folder: the stem, the process id and a random
// part, so that neither a leftover of a killed run under the same process id
// (a container starts every login as process 1) nor a planted name can shut a
// run out.
bool make_new_file_name(platform::error* reason) {
    uint32_t random_part = 0;
    if (getentropy(&random_part, sizeof random_part) != 0) {
        *reason = last_error();
        return false;
    }
    size_t folder = new_file.folder_length;
    int n = snprintf(new_file.name + folder, sizeof new_file.name - folder, "%s%ld-%08lx",
                     new_file_stem, static_cast<long>(getpid()),
                     static_cast<unsigned long>(random_part));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof new_file.name - folder) {
        *reason = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The folder that name[0, length) spells ("." for none), opened to be listed
// or synced.
int open_folder_of(const char* name, size_t length) {
    char folder[sizeof new_file.name];
    if (length >= sizeof folder) length = sizeof folder - 1;
    if (length == 0)
        folder[length++] = '.';
    else
        memcpy(folder, name, length);
    folder[length] = '\0';
    return robust_open(folder, O_RDONLY | O_DIRECTORY);
}

int open_folder() { return open_folder_of(new_file.name, new_file.folder_length); }

// The folder a list's name lies in, as the name spells it.
int open_folder_of_name(const char* name) {
    return open_folder_of(name, platform::last_part_start(
                                    reinterpret_cast<const unsigned char*>(name), strlen(name)));
}

// 1 January 1980: no earlier modification time is a real one here.
constexpr time_t earliest_real_time = 315532800;

// Whether a leftover found by name is one: a regular file of this user,
// neither written nor changed for an hour, measured against `now`, a time the
// folder's own file system set (so that a node whose clock runs ahead of a
// file server's removes nothing fresh). The change time counts because no
// program can set it: an NFSv3 exclusive create keeps its verifier in the
// other times until the client sets them, and another client may see a file
// made a moment ago as decades old, or as of any time at all.
bool is_leftover(int folder, const char* name, time_t now, long age) {
    struct stat status {};
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid() || status.st_mtime < earliest_real_time)
        return false;
    time_t last = status.st_mtime > status.st_ctime ? status.st_mtime : status.st_ctime;
    return now - last >= age;
}

platform::leftover_sample<char> sample{};

// Removes what killed runs left beside the list (after the run's own new file
// is made): the stem's form, proved a leftover without following a link. A
// leftover that another node removes at the same time is simply gone. The
// clean-up never fails a run: whatever cannot be listed, looked at or removed stays.
void remove_leftovers() {
    int folder = open_folder();
    DIR* listing = folder < 0 ? nullptr : fdopendir(folder);
    if (listing == nullptr) {
        if (folder >= 0) ::close(folder);  // only listed
        return;
    }
    // The new file's change time is the file system's clock (its other times
    // may still hold an NFSv3 create's verifier): the leftovers' ages are
    // measured against it. One it cannot tell leaves them all.
    struct stat made {};
    if (fstat(new_file.fd, &made) != 0) {
        closedir(listing);  // only listed
        return;
    }
    time_t now = made.st_ctime;
    long age = new_file.on_a_share ? leftover_age_seconds_on_a_share : leftover_age_seconds;
    const char* own_name = new_file.name + new_file.folder_length;
    sample.seen = 0;
    bool sampled = true;
    // The run's own new file is of the form too, and never a leftover. With no
    // random number to sample by, the run looks at none.
    while (const struct dirent* entry = sampled ? readdir(listing) : nullptr) {
        if (!is_leftover_name(entry->d_name) || strcmp(entry->d_name, own_name) == 0) continue;
        sampled = !sample.wants_a_seed() ||
                  getentropy(&sample.random_state, sizeof sample.random_state) == 0;
        if (sampled) sample.offer(entry->d_name);
    }
    // One that stays is no failure of the run.
    for (uint32_t i = 0; sampled && i < sample.drawn(); ++i)
        if (is_leftover(folder, sample.names[i], now, age)) unlinkat(folder, sample.names[i], 0);
    closedir(listing);  // only listed
}

// The old list opened for the comparison, as it was at its open.
struct stat old_list_status {};

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What an open of a name looked at found.
enum class open_outcome : uint8_t { the_file_looked_at, another_file, failed };

// Opens `name` with `flags` and keeps the descriptor only if fstat shows the
// very file looked at, of the same kind: a name swapped between the look and the
// open (a link to another user's file in its place) is never taken for it.
// `status` is what fstat showed.
open_outcome open_as_looked_at(const char* name, int flags, const struct stat& looked, int* opened,
                               struct stat* status, platform::error* reason) {
    int fd = robust_open(name, flags);
    if (fd < 0) {
        *reason = last_error();
        // A link put in the place of a name opened without following links.
        return errno == ELOOP ? open_outcome::another_file : open_outcome::failed;
    }
    if (fstat(fd, status) != 0) {
        *reason = last_error();
        ::close(fd);  // the open has failed already; its reason is the one to report
        return open_outcome::failed;
    }
    if (same_file(*status, looked) && (status->st_mode & S_IFMT) == (looked.st_mode & S_IFMT)) {
        *opened = fd;
        return open_outcome::the_file_looked_at;
    }
    if (!robust_close(fd)) {
        *reason = last_error();
        return open_outcome::failed;
    }
    return open_outcome::another_file;
}

// A character device or a FIFO, looked at as `looked`, opened for writing. Opened
// without blocking, so that a FIFO nobody reads fails at once; what is there in
// place of the file looked at is never written.
bool open_the_file_looked_at(const char* name, const struct stat& looked, bool through_link,
                             platform::handle* created, platform::file_kind* kind,
                             platform::error* reason) {
    int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | (through_link ? 0 : O_NOFOLLOW);
    int fd = -1;
    struct stat opened {};
    switch (open_as_looked_at(name, flags, looked, &fd, &opened, reason)) {
        case open_outcome::the_file_looked_at: break;
        case open_outcome::another_file: *reason = EAGAIN; return false;  // changed meanwhile
        case open_outcome::failed: return false;
    }
    // Written with blocking writes, as any output: a slow reader is waited for.
    int status_flags = fcntl(fd, F_GETFL);
    if (status_flags == -1 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        *reason = last_error();
        ::close(fd);  // the create has failed already; its reason is the one to report
        return false;
    }
    *kind = kind_of(looked);
    *created = fd;
    return true;
}

// Whether this process may write `name` (under `folder`), as an open for
// writing or a create in it would be allowed: a read-only file system too.
bool may_write(int folder, const char* name, platform::error* reason) {
    int mode = W_OK | (strcmp(name, ".") == 0 ? X_OK : 0);
    if (faccessat(folder, name, mode, AT_EACCESS) == 0) return true;
    *reason = last_error();
    return false;
}

// The new file, created exclusively and readable by this user alone until it
// is finished: nobody can open it while it is written and change it later.
bool create_private_file(platform::handle* created, platform::error* reason) {
    held_signals held;
    int fd = -1;
    // A random name is taken already only by a planted file or, once in four
    // billion, by a leftover: a few attempts are plenty.
    for (int attempt = 0; fd < 0 && attempt < platform::new_name_tries; ++attempt) {
        if (!make_new_file_name(reason)) return false;
        fd = robust_open(new_file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    new_file.fd = fd;
    new_file.exists = true;
    *created = fd;
    return true;
}

// Whether an error says that the file system or the namespace cannot keep an
// owner or a mode: the file then keeps what this user's files get.
bool cannot_keep(int error_number) {
    return error_number == EPERM || error_number == ENOSYS || error_number == EOPNOTSUPP ||
           error_number == EINVAL;
}

// The old list's owner and group, where this process may give them and the
// file system keeps them. Set only where they differ.
bool give_old_owner(int fd, platform::error* reason) {
    if (!new_file.keeps_owner) return true;
    struct stat own {};
    if (fstat(fd, &own) != 0) {
        *reason = last_error();
        return false;
    }
    uid_t owner = own.st_uid == new_file.owner ? static_cast<uid_t>(-1) : new_file.owner;
    gid_t group = own.st_gid == new_file.group ? static_cast<gid_t>(-1) : new_file.group;
    if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return true;
    if (fchown(fd, owner, group) == 0) return true;
    if (!cannot_keep(errno)) {
        *reason = last_error();
        return false;
    }
    // A member of the old list's group may still give the group alone.
    if (owner == static_cast<uid_t>(-1) || group == static_cast<gid_t>(-1)) return true;
    if (fchown(fd, static_cast<uid_t>(-1), group) == 0 || cannot_keep(errno)) return true;
    *reason = last_error();
    return false;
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
    // umask cannot be read without being set: set it back at once.
    mode_t mask = umask(0);
    umask(mask);
    mode_of_a_new_file = 0666 & ~mask;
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
    int fd = robust_open(name, O_RDONLY);
    if (fd < 0) {
        *reason = last_error();
        return false;
    }
    // open() takes a directory; read() would fail only later. The null
    // device is an empty input; any other device is refused at once.
    struct stat status {};
    struct stat null_device {};
    bool known = fstat(fd, &status) == 0;
    bool is_device = known && (S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode));
    if (is_device && stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
        null_device.st_rdev == status.st_rdev)
        is_device = false;
    if (!known || S_ISDIR(status.st_mode) || is_device) {
        *reason = !known ? last_error() : is_device ? device_as_input : EISDIR;
        ::close(fd);
        return false;
    }
    files_read.remember(status);
    *kind = kind_of(status);
    *opened = fd;
    return true;
}

namespace {

// The device or FIFO that the last look found, for the open that writes it.
struct looked_at_name {
    struct stat status;
    bool through_link;
};
looked_at_name looked_at{};

}  // namespace

namespace {

// Whether the list's folder is on a share, asked of the folder (an SMB client
// refuses to open a list whose delete is pending).
bool folder_is_on_a_share(const char* name, bool* on_a_share, error* reason) {
    int folder = open_folder_of_name(name);
    if (folder < 0) {
        *reason = last_error();
        return false;
    }
    *on_a_share = is_on_a_share(folder);
    if (!robust_close(folder)) {
        *reason = last_error();
        return false;
    }
    return true;
}

// A regular file under the name, not through a link: the new list takes its
// permissions (not a set-id or sticky bit planted on it) and its owner; it is
// opened to be compared only where the comparison can be trusted.
name_holds look_at_old_list(const char* name, const struct stat& named, handle* old_list,
                            replaced_because* why, error* reason) {
    new_file.mode = named.st_mode & 0777;
    new_file.keeps_owner = true;
    new_file.owner = named.st_uid;
    new_file.group = named.st_gid;
    // On a share the comparison could read a client's cache, not the server's
    // list: there the list is replaced, and not even opened.
    bool on_a_share = true;
    if (!folder_is_on_a_share(name, &on_a_share, reason)) return name_holds::failed;
    *why = replaced_because::on_a_share;
    if (on_a_share) return name_holds::replaced_unread;
    // An equal list is left as it stands only if it is this user's: in a
    // shared folder another user may plant the very bytes the run would make
    // and rewrite them later at will (where the sticky bit then refuses the
    // rename, the run fails, as it does for any other bytes).
    *why = replaced_because::not_the_users;
    if (named.st_uid != geteuid()) return name_holds::replaced_unread;
    // One this user may not read, or another file put there since the look,
    // is simply replaced.
    int fd = -1;
    switch (open_as_looked_at(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, named, &fd,
                              &old_list_status, reason)) {
        case open_outcome::the_file_looked_at: *old_list = fd; return name_holds::old_list;
        case open_outcome::another_file:
            *why = replaced_because::changed;
            return name_holds::replaced_unread;
        case open_outcome::failed:
            *why = replaced_because::unreadable;
            return *reason == EACCES || *reason == EPERM ? name_holds::replaced_unread
                                                         : name_holds::failed;
    }
    return name_holds::failed;
}

name_holds look_once(const char* name, handle* old_list, file_kind* kind, replaced_because* why,
                     error* reason) {
    // What the name is, and, for a link, what it leads to. Only a character
    // device or a FIFO is ever opened for writing under the name itself.
    struct stat named {};
    bool exists = lstat(name, &named) == 0;
    if (!exists && errno != ENOENT) {
        *reason = last_error();
        return name_holds::failed;
    }
    bool through_link = exists && S_ISLNK(named.st_mode);
    if (through_link && stat(name, &named) != 0) {
        if (errno != ENOENT) {
            *reason = last_error();
            return name_holds::failed;
        }
        exists = false;  // a link to nothing: replaced like a missing list
    }
    new_file.keeps_owner = false;
    new_file.mode = mode_of_a_new_file;
    *kind = file_kind::disk_file;
    if (!exists) return name_holds::no_list;
    if (S_ISDIR(named.st_mode)) {
        *reason = EISDIR;
        return name_holds::failed;
    }
    // A file of no name is going (an SMB client's delete is pending until its
    // reader closes it): replaced like a missing list.
    if (S_ISREG(named.st_mode) && named.st_nlink == 0 && !through_link) return name_holds::no_list;
    if (files_read.holds(named)) return name_holds::an_input;
    bool is_output = false;
    if (!is_standard_output_file(named, &is_output, reason)) return name_holds::failed;
    if (is_output) return name_holds::standard_output;
    if (S_ISCHR(named.st_mode) || S_ISFIFO(named.st_mode)) {
        looked_at = {named, through_link};
        *kind = kind_of(named);
        return S_ISCHR(named.st_mode) ? name_holds::device : name_holds::fifo;
    }
    if (!S_ISREG(named.st_mode)) return name_holds::never_written;
    // A link's target is not the list: its mode and owner stay its own, and
    // the link is replaced whatever the target holds.
    *why = replaced_because::a_link;
    if (through_link) return name_holds::replaced_unread;
    return look_at_old_list(name, named, old_list, why, reason);
}

}  // namespace

name_holds look_at_list_name(const char* name, handle* old_list, file_kind* kind,
                             replaced_because* why, error* reason) {
    // Another node's run may replace the list between the look and the open:
    // an NFS client then says ESTALE, a FUSE client that replaces in two steps
    // ENOENT, the SMB client EINVAL for a file whose delete is pending, and
    // EAGAIN across a server's restart. The name is looked at again.
    name_holds holds = name_holds::failed;
    for (int attempt = 0; attempt < look_tries; ++attempt) {
        *why = replaced_because::not_replaced;
        holds = look_once(name, old_list, kind, why, reason);
        if (holds != name_holds::failed ||
            (*reason != ESTALE && *reason != ENOENT && *reason != EINVAL && *reason != EAGAIN))
            break;
    }
    return holds;
}

bool open_looked_at(const char* name, handle* opened, error* reason) {
    file_kind kind = file_kind::other;
    return open_the_file_looked_at(name, looked_at.status, looked_at.through_link, opened, &kind,
                                   reason);
}

bool looked_at_writable(const char* name, error* reason) {
    return S_ISFIFO(looked_at.status.st_mode) || may_write(AT_FDCWD, name, reason);
}

bool create_new_file(const char* name, handle* created, error* reason) {
    take_folder(name);
    if (!create_private_file(created, reason)) return false;
    new_file.on_a_share = is_on_a_share(new_file.fd);
    remove_leftovers();
    return true;
}

bool old_list_unchanged(handle old_list, const char* name, bool* unchanged, error* reason) {
    // A write in place changes the size or the change time; a rename or a link
    // in the name's place changes what the name is.
    *unchanged = false;
    struct stat now {};
    struct stat named {};
    if (fstat(descriptor(old_list), &now) != 0) {
        *reason = last_error();
        return false;
    }
    if (lstat(name, &named) != 0) {
        *reason = last_error();
        return errno == ENOENT;
    }
    const struct stat& then = old_list_status;
    *unchanged = same_file(now, then) && same_file(named, now) && S_ISREG(named.st_mode) &&
                 now.st_size == then.st_size && same_time(now.st_ctim, then.st_ctim) &&
                 same_time(now.st_mtim, then.st_mtim);
    return true;
}

bool new_file_possible(const char* name, error* reason) {
    // The folder is opened to be listed for leftovers, then a file is made in
    // it: asked of the folder alone, the run's own record untouched.
    int folder = open_folder_of_name(name);
    if (folder < 0) {
        *reason = last_error();
        return false;
    }
    bool ok = may_write(folder, ".", reason);
    if (!robust_close(folder) && ok) {
        *reason = last_error();
        ok = false;
    }
    return ok;
}

bool names_a_folder(const char* name) {
    struct stat status {};
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

bool finish_new_file(error* reason) {
    int fd = new_file.fd;
    // Its final owner and mode, then on the disk before it takes the old list's
    // place: after a crash the name holds the old list or the new one, never an
    // empty file.
    bool ok = give_old_owner(fd, reason);
    if (ok && fchmod(fd, new_file.mode) != 0 && !cannot_keep(errno)) {
        *reason = last_error();
        ok = false;
    }
    if (ok && robust_fsync(fd) != 0) {
        *reason = last_error();
        ok = false;
    }
    {
        held_signals held;
        new_file.fd = -1;
    }
    if (!robust_close(fd) && ok) {
        *reason = last_error();
        ok = false;
    }
    return ok;
}

bool put_in_place(const char* name, error* reason) {
    // A file system may refuse a rename over a list another program holds open
    // (a share; NFS while its client still renames the old list aside): tried
    // again for about two seconds, and for as long as twenty while the old list
    // is going (an SMB client, refused, deletes it: it vanishes when its reader
    // closes it, and the new file must take the name then, or there is none).
    for (int attempt = 0;; ++attempt) {
        int refusal = 0;
        {
            held_signals held;
            if (rename(new_file.name, name) == 0) {
                new_file.exists = false;
                break;
            }
            refusal = errno;
        }
        *reason = static_cast<error>(refusal);
        // A FUSE client that first moves an open list aside (libfuse's hidden
        // files) may find it moved by another writer: ENOENT while the new file
        // is there.
        struct stat own {};
        bool lost_race =
            refusal == ENOENT && new_file.on_a_share && lstat(new_file.name, &own) == 0;
        if (!refused_while_held(refusal) && !lost_race) return false;
        // Going: its delete is pending, or it has just gone as its reader
        // closed it, and the next try takes the name.
        struct stat named {};
        bool going = lstat(name, &named) == 0 ? named.st_nlink == 0 : errno == ENOENT;
        if (attempt >= (going ? going_rename_tries : held_rename_tries)) {
            *reason = held_open;
            return false;
        }
        pause_briefly();
    }
    // The rename itself on the disk, so that a power loss after exit 0 cannot
    // bring the old list back. A file system that cannot sync a folder says
    // EINVAL: the rename is then as durable as it makes it by itself.
    int folder = open_folder();
    if (folder < 0) {
        *reason = last_error();
        return false;
    }
    bool ok = robust_fsync(folder) == 0 || errno == EINVAL;
    if (!ok) *reason = last_error();
    if (!robust_close(folder) && ok) {
        *reason = last_error();
        ok = false;
    }
    return ok;
}

bool discard_new_file(discard_step* failed_step, error* reason) {
    held_signals held;
    if (!new_file.exists) return true;
    new_file.exists = false;
    first_failure failure{failed_step, reason};
    int fd = new_file.fd;
    new_file.fd = -1;
    if (fd >= 0 && robust_ftruncate(fd, 0) != 0) failure.note(discard_step::empty, last_error());
    // Removed only while the name is still the file written, if it is still open.
    struct stat named {};
    struct stat open_file {};
    bool looked = lstat(new_file.name, &named) == 0 && (fd < 0 || fstat(fd, &open_file) == 0);
    bool same = looked && (fd < 0 || same_file(named, open_file));
    bool removed = same && unlink(new_file.name) == 0;
    if (!removed && same && fd >= 0 && refused_while_held(errno)) {
        // A share may refuse to remove a file that is open through it: it is
        // closed first (its bytes are gone already), then removed.
        int closing = fd;
        fd = -1;
        if (!robust_close(closing)) failure.note(discard_step::close, last_error());
        removed = unlink(new_file.name) == 0;
    }
    // A name that leads elsewhere now no longer holds the file written.
    if (!removed) failure.note(discard_step::remove, looked && !same ? ENOENT : last_error());
    if (fd >= 0 && !robust_close(fd)) failure.note(discard_step::close, last_error());
    return failure.none;
}

const char* new_file_name() { return new_file.name; }

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    ssize_t n;
    int tries = 0;
    do n = ::read(descriptor(h), buffer, capacity);
    while (n < 0 && (errno == EINTR || server_not_ready(errno, &tries)));
    if (n < 0) {
        *reason = last_error();
        return false;
    }
    *got = static_cast<size_t>(n);
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    int tries = 0;
    while (length > 0) {
        ssize_t n = ::write(descriptor(h), bytes, length);
        if (n < 0 && (errno == EINTR || server_not_ready(errno, &tries))) continue;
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
    if (!robust_close(descriptor(h))) {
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
    const char* words = reason == held_open         ? "another program holds the list open"
                        : reason == device_as_input ? "it is a device, not a file"
                                                    : strerror(static_cast<int>(reason));
    size_t length = strlen(words);
    if (length >= capacity) length = capacity - 1;
    memcpy(text, words, length);
    text[length] = '\0';
}

void exit_process(int code) { _exit(code); }

}  // namespace platform
