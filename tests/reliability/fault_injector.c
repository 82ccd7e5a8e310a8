/* Loaded with LD_PRELOAD into the real briskel: makes one chosen system call
 * fail, or makes reads and writes move fewer bytes, so that the product itself
 * carries no test hook.
 *
 *   BRISKEL_FAULT=KIND:N:ERRNO[,KIND:N:ERRNO]
 *                               the N-th call (from 1) of KIND fails with ERRNO
 *                               (a number); KIND is open, create, read, write,
 *                               close, fstat, ftruncate, unlink, lstat, stat,
 *                               rename, fsync, fchmod, fchown, getentropy,
 *                               fcntl, fdopendir, readdir, fstatat, unlinkat,
 *                               closedir or lseek. A second fault may follow the first.
 *   BRISKEL_FAULT_LOG=PATH      every call is appended to PATH as "KIND fd"
 *   BRISKEL_SHORT_READ=N        a read hands back at most N bytes
 *   BRISKEL_SHORT_WRITE=N       a write takes at most N bytes
 *   BRISKEL_TRACE=PATH          the calls that put a list in place are appended
 *                               to PATH as they return: "open FD FLAGS NAME" and
 *                               "create FD FLAGS NAME" (FD the result, FLAGS by
 *                               name, as O_WRONLY|O_CREAT, the same on every
 *                               processor), "write FD", "fsync FD", "close FD",
 *                               "rename FROM TO"
 *   BRISKEL_SWAP=NAME=OTHER     once an lstat of NAME has looked at it, OTHER is
 *                               renamed to NAME: the name changes between a
 *                               program's look and its open
 *
 * "open" is an open without O_CREAT, "create" one with it. Only calls on
 * descriptors 1 and above 2 count, and only those made from the program, so the
 * log shows what briskel itself does.
 */
/* The injector names each libc entry point itself: the build's large-file and
 * 64-bit-time settings, which rename them in the headers, stay out. A 32-bit
 * build with 64-bit times calls __fstat64_time64 and its kin, taken below by
 * their own names. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* The values index both kind_names and calls, so they start at 0 without gaps and K_COUNT stays
   last. */
enum kind {
    K_OPEN,
    K_CREATE,
    K_READ,
    K_WRITE,
    K_CLOSE,
    K_FSTAT,
    K_FTRUNCATE,
    K_UNLINK,
    K_LSTAT,
    K_STAT,
    K_RENAME,
    K_FSYNC,
    K_FCHMOD,
    K_FCHOWN,
    K_GETENTROPY,
    K_FCNTL,
    K_FDOPENDIR,
    K_READDIR,
    K_FSTATAT,
    K_UNLINKAT,
    K_CLOSEDIR,
    K_LSEEK,
    K_COUNT
};
/* In the order of the enum. The same words are matched against BRISKEL_FAULT and written to the
   log, so a new kind needs its name at the same position. */
static const char* const kind_names[K_COUNT] = {
    "open",      "create",  "read",    "write",    "close",    "fstat",  "ftruncate",  "unlink",
    "lstat",     "stat",    "rename",  "fsync",    "fchmod",   "fchown", "getentropy", "fcntl",
    "fdopendir", "readdir", "fstatat", "unlinkat", "closedir", "lseek"};

static int ready;
#define MAX_FAULTS 2
static int fault_count;
static int fault_kind[MAX_FAULTS];
static long fault_number[MAX_FAULTS];
static int fault_errno[MAX_FAULTS];
static long calls[K_COUNT];
static int log_fd = -1;
static size_t short_read;
static size_t short_write;
static int trace_fd = -1;
static const char* swap_name;
static const char* swap_other;

static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_open)(const char*, int, ...);
static int (*real_close)(int);
static int (*real_fstat)(int, struct stat*);
static int (*real_ftruncate)(int, off_t);
static int (*real_unlink)(const char*);
static int (*real_lstat)(const char*, struct stat*);
static int (*real_stat)(const char*, struct stat*);
static int (*real_rename)(const char*, const char*);
static int (*real_fsync)(int);
static int (*real_fchmod)(int, mode_t);
static int (*real_fchown)(int, uid_t, gid_t);
static int (*real_getentropy)(void*, size_t);
static int (*real_fcntl)(int, int, ...);
static DIR* (*real_fdopendir)(int);
static struct dirent* (*real_readdir)(DIR*);
static struct dirent64* (*real_readdir64)(DIR*);
static int (*real_fstatat)(int, const char*, struct stat*, int);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_closedir)(DIR*);
static off_t (*real_lseek)(int, off_t, int);
static int (*real_fstat64)(int, struct stat64*);
static int (*real_ftruncate64)(int, off64_t);
static int (*real_lstat64)(const char*, struct stat64*);
static int (*real_stat64)(const char*, struct stat64*);
static int (*real_fstatat64)(int, const char*, struct stat64*, int);
static off64_t (*real_lseek64)(int, off64_t, int);

static void set_up(void) {
    if (ready) return;
    real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_fstat = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
    real_ftruncate = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
    real_unlink = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    real_lstat = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
    real_stat = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_fchmod = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    real_fchown = (int (*)(int, uid_t, gid_t))dlsym(RTLD_NEXT, "fchown");
    real_getentropy = (int (*)(void*, size_t))dlsym(RTLD_NEXT, "getentropy");
    real_fcntl = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    real_fdopendir = (DIR * (*)(int)) dlsym(RTLD_NEXT, "fdopendir");
    real_readdir = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
    real_readdir64 = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
    real_fstatat = (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
    real_unlinkat = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    real_closedir = (int (*)(DIR*))dlsym(RTLD_NEXT, "closedir");
    real_lseek = (off_t(*)(int, off_t, int))dlsym(RTLD_NEXT, "lseek");
    real_fstat64 = (int (*)(int, struct stat64*))dlsym(RTLD_NEXT, "fstat64");
    real_ftruncate64 = (int (*)(int, off64_t))dlsym(RTLD_NEXT, "ftruncate64");
    real_lstat64 = (int (*)(const char*, struct stat64*))dlsym(RTLD_NEXT, "lstat64");
    real_stat64 = (int (*)(const char*, struct stat64*))dlsym(RTLD_NEXT, "stat64");
    real_fstatat64 = (int (*)(int, const char*, struct stat64*, int))dlsym(RTLD_NEXT, "fstatat64");
    real_lseek64 = (off64_t(*)(int, off64_t, int))dlsym(RTLD_NEXT, "lseek64");
    const char* fault = getenv("BRISKEL_FAULT");
    while (fault != NULL && fault_count < MAX_FAULTS) {
        char name[32];
        int used = 0;
        if (sscanf(fault, "%31[a-z]:%ld:%d%n", name, &fault_number[fault_count],
                   &fault_errno[fault_count], &used) != 3)
            break;
        fault_kind[fault_count] = -1;
        for (int k = 0; k < K_COUNT; ++k)
            if (strcmp(name, kind_names[k]) == 0) fault_kind[fault_count] = k;
        ++fault_count;
        fault = fault[used] == ',' ? fault + used + 1 : NULL;
    }
    const char* log = getenv("BRISKEL_FAULT_LOG");
    ready = 1;
    if (log != NULL) log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* trace = getenv("BRISKEL_TRACE");
    if (trace != NULL) trace_fd = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    static char swap[4096];
    const char* swap_setting = getenv("BRISKEL_SWAP");
    if (swap_setting != NULL && strlen(swap_setting) < sizeof swap) {
        strcpy(swap, swap_setting);
        char* between = strchr(swap, '=');
        if (between != NULL) {
            *between = '\0';
            swap_name = swap;
            swap_other = between + 1;
        }
    }
    if (getenv("BRISKEL_SHORT_READ")) short_read = strtoul(getenv("BRISKEL_SHORT_READ"), NULL, 10);
    if (getenv("BRISKEL_SHORT_WRITE"))
        short_write = strtoul(getenv("BRISKEL_SHORT_WRITE"), NULL, 10);
}

/* One line of the trace, for a call made on a descriptor of the program's. */
static void traced(const char* kind, long fd, const char* rest) {
    if (trace_fd < 0 || fd == 0 || fd == 2 || fd == trace_fd || fd == log_fd) return;
    char line[4200];
    int n = snprintf(line, sizeof line, "%s %ld%s%s\n", kind, fd, rest[0] ? " " : "", rest);
    if (n > 0) real_write(trace_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* Counts the call; nonzero when it is the one to fail. */
static int counted(enum kind k, int fd) {
    set_up();
    /* Callers pass -1 when they have a name or a listing instead of a descriptor, and such calls
       do count. Without the test for fd >= 0 they would all be skipped whenever log_fd is -1 as
       well. */
    if (fd == 0 || fd == 2 || (fd >= 0 && fd == log_fd)) return 0;
    ++calls[k];
    if (log_fd >= 0) {
        char line[64];
        int n = snprintf(line, sizeof line, "%s %d\n", kind_names[k], fd);
        /* Logged before the faults are looked at, so a call that is made to fail appears too, and
           this write cannot disturb the errno set below. */
        real_write(log_fd, line, (size_t)n);
    }
    for (int i = 0; i < fault_count; ++i) {
        /* Equality makes each fault fire once: with write:2:28 the first write passes, the second
           fails and the third passes again. Two faults of one kind can fail two calls in a row. */
        if ((int)k == fault_kind[i] && calls[k] == fault_number[i]) {
            errno = fault_errno[i];
            return 1;
        }
    }
    return 0;
}

ssize_t read(int fd, void* buffer, size_t n) {
    if (counted(K_READ, fd)) return -1;
    /* Counted as one call whatever its size. With a limit of 3, a request for 4096 bytes becomes
       one for 3, and the caller has to ask again for the rest. */
    if (short_read && n > short_read && fd > 2) n = short_read;
    return real_read(fd, buffer, n);
}

ssize_t write(int fd, const void* buffer, size_t n) {
    if (counted(K_WRITE, fd)) return -1;
    if (short_write && n > short_write && fd != 2) n = short_write;
    ssize_t written = real_write(fd, buffer, n);
    if (written > 0) traced("write", fd, "");
    return written;
}

/* The flags of an open by name, for the trace. */
static void flag_names(int flags, char* text, size_t room) {
    static const struct {
        int flag;
        const char* name;
    } known[] = {{O_CREAT, "O_CREAT"},       {O_EXCL, "O_EXCL"},     {O_NOFOLLOW, "O_NOFOLLOW"},
                 {O_NONBLOCK, "O_NONBLOCK"}, {O_NOCTTY, "O_NOCTTY"}, {O_DIRECTORY, "O_DIRECTORY"},
                 {O_CLOEXEC, "O_CLOEXEC"},   {O_TRUNC, "O_TRUNC"},   {O_APPEND, "O_APPEND"}};
    int access = flags & O_ACCMODE;
    snprintf(text, room, "%s",
             access == O_RDONLY   ? "O_RDONLY"
             : access == O_WRONLY ? "O_WRONLY"
                                  : "O_RDWR");
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (flags & known[i].flag) {
            size_t used = strlen(text);
            snprintf(text + used, room - used, "|%s", known[i].name);
        }
}

static int open_with(const char* name, int flags, mode_t mode) {
    if (counted((flags & O_CREAT) ? K_CREATE : K_OPEN, -1)) return -1;
    int fd = real_open(name, flags, mode);
    if (fd >= 0) {
        char names[200];
        flag_names(flags, names, sizeof names);
        char rest[4400];
        snprintf(rest, sizeof rest, "%s %s", names, name);
        traced((flags & O_CREAT) ? "create" : "open", fd, rest);
    }
    return fd;
}

int open(const char* name, int flags, ...) {
    mode_t mode = 0;
    /* The caller passes a mode only along with O_CREAT; without the flag there may be no third
       argument to read. */
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    return open_with(name, flags, mode);
}

/* A program built for 64-bit file offsets calls the names ending in 64. The alias leads them to
   the same function, so both spellings share one count. */
int open64(const char* name, int flags, ...) __attribute__((alias("open")));

/* What a build with _FORTIFY_SOURCE calls for an open whose flags are not
 * constant. */
int __open_2(const char* name, int flags) { return open_with(name, flags, 0); }
int __open64_2(const char* name, int flags) { return open_with(name, flags, 0); }

int close(int fd) {
    if (counted(K_CLOSE, fd)) {
        real_close(fd); /* as on Linux: the descriptor is gone even when close fails */
        return -1;
    }
    traced("close", fd, "");
    return real_close(fd);
}

/* BRISKEL_CLOCK_AHEAD=SECONDS: the process's clock runs that far ahead of the
 * file system's, as a node's may run ahead of a file server's.
 * BRISKEL_FILE_CLOCK_AHEAD=SECONDS: the file system's clock, as a run reads it
 * off its own new file (fstat), runs that far ahead: files made before the run
 * look that much older to it, the test's way to age them (no program can set
 * a file's change time back). */
static long seconds_ahead(const char* setting) {
    const char* ahead = getenv(setting);
    return ahead ? strtol(ahead, NULL, 10) : 0;
}

#define SHIFT_TIMES(status)                                     \
    do {                                                        \
        long ahead = seconds_ahead("BRISKEL_FILE_CLOCK_AHEAD"); \
        (status)->st_atim.tv_sec += ahead;                      \
        (status)->st_mtim.tv_sec += ahead;                      \
        (status)->st_ctim.tv_sec += ahead;                      \
    } while (0)

int fstat(int fd, struct stat* status) {
    if (counted(K_FSTAT, fd)) return -1;
    int result = real_fstat(fd, status);
    if (result == 0) SHIFT_TIMES(status);
    return result;
}

int fstat64(int fd, struct stat64* status) {
    if (counted(K_FSTAT, fd)) return -1;
    int result = real_fstat64(fd, status);
    if (result == 0) SHIFT_TIMES(status);
    return result;
}

int ftruncate(int fd, off_t length) {
    if (counted(K_FTRUNCATE, fd)) return -1;
    return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    if (counted(K_FTRUNCATE, fd)) return -1;
    return real_ftruncate64(fd, length);
}

int unlink(const char* name) {
    if (counted(K_UNLINK, -1)) return -1;
    return real_unlink(name);
}

int lstat(const char* name, struct stat* status) {
    if (counted(K_LSTAT, -1)) return -1;
    int result = real_lstat(name, status);
    if (swap_name != NULL && strcmp(name, swap_name) == 0) {
        real_rename(swap_other, swap_name);
        swap_name = NULL;
    }
    return result;
}

int lstat64(const char* name, struct stat64* status) {
    if (counted(K_LSTAT, -1)) return -1;
    int result = real_lstat64(name, status);
    if (swap_name != NULL && strcmp(name, swap_name) == 0) {
        real_rename(swap_other, swap_name);
        swap_name = NULL;
    }
    return result;
}

int stat(const char* name, struct stat* status) {
    if (counted(K_STAT, -1)) return -1;
    return real_stat(name, status);
}

int stat64(const char* name, struct stat64* status) {
    if (counted(K_STAT, -1)) return -1;
    return real_stat64(name, status);
}

int rename(const char* from, const char* to) {
    if (counted(K_RENAME, -1)) return -1;
    int result = real_rename(from, to);
    if (result == 0 && trace_fd >= 0) {
        char line[8400];
        int n = snprintf(line, sizeof line, "rename %s %s\n", from, to);
        if (n > 0)
            real_write(trace_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    }
    return result;
}

int fsync(int fd) {
    if (counted(K_FSYNC, fd)) return -1;
    int result = real_fsync(fd);
    if (result == 0) traced("fsync", fd, "");
    return result;
}

int fchmod(int fd, mode_t mode) {
    if (counted(K_FCHMOD, fd)) return -1;
    return real_fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (counted(K_FCHOWN, fd)) return -1;
    return real_fchown(fd, owner, group);
}

int getentropy(void* buffer, size_t n) {
    if (counted(K_GETENTROPY, -1)) return -1;
    return real_getentropy(buffer, n);
}

int fcntl(int fd, int command, ...) {
    va_list ap;
    va_start(ap, command);
    long argument = va_arg(ap, long); /* every command briskel uses takes an int or none */
    va_end(ap);
    /* The argument is taken before the count, so va_end is reached on the failing path too. */
    if (counted(K_FCNTL, fd)) return -1;
    return real_fcntl(fd, command, argument);
}

int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

DIR* fdopendir(int fd) {
    if (counted(K_FDOPENDIR, fd)) return NULL;
    return real_fdopendir(fd);
}

struct dirent* readdir(DIR* listing) {
    /* readdir also returns NULL at the end of a listing, so only the errno set by counted tells
       the caller of a failure. The call that meets the end counts as well: a listing of three
       entries takes four calls. */
    if (counted(K_READDIR, -1)) return NULL;
    return real_readdir(listing);
}

struct dirent64* readdir64(DIR* listing) {
    if (counted(K_READDIR, -1)) return NULL;
    /* Shares the count of readdir but has its own pointer, because the entry type differs. */
    return real_readdir64(listing);
}

int fstatat(int fd, const char* name, struct stat* status, int flags) {
    if (counted(K_FSTATAT, fd)) return -1;
    return real_fstatat(fd, name, status, flags);
}

int fstatat64(int fd, const char* name, struct stat64* status, int flags) {
    if (counted(K_FSTATAT, fd)) return -1;
    return real_fstatat64(fd, name, status, flags);
}

int unlinkat(int fd, const char* name, int flags) {
    if (counted(K_UNLINKAT, fd)) return -1;
    return real_unlinkat(fd, name, flags);
}

int closedir(DIR* listing) {
    if (counted(K_CLOSEDIR, -1)) {
        real_closedir(listing); /* the listing is gone either way, as with close */
        return -1;
    }
    return real_closedir(listing);
}

off_t lseek(int fd, off_t offset, int whence) {
    if (counted(K_LSEEK, fd)) return -1;
    return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    if (counted(K_LSEEK, fd)) return -1;
    return real_lseek64(fd, offset, whence);
}

/* The status calls of a 32-bit build with 64-bit times (glibc 2.34 and later).
 * Their record is glibc's own; it is only passed on. */
static int (*real_fstat_t64)(int, void*);
static int (*real_lstat_t64)(const char*, void*);
static int (*real_stat_t64)(const char*, void*);
static int (*real_fstatat_t64)(int, const char*, void*, int);

static void* next_symbol(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == NULL) errno = ENOSYS;
    return found;
}

int __fstat64_time64(int fd, void* status) {
    if (counted(K_FSTAT, fd)) return -1;
    if (!real_fstat_t64 && !(real_fstat_t64 = (int (*)(int, void*))next_symbol("__fstat64_time64")))
        return -1;
    return real_fstat_t64(fd, status);
}

int __lstat64_time64(const char* name, void* status) {
    if (counted(K_LSTAT, -1)) return -1;
    if (!real_lstat_t64 &&
        !(real_lstat_t64 = (int (*)(const char*, void*))next_symbol("__lstat64_time64")))
        return -1;
    int result = real_lstat_t64(name, status);
    if (swap_name != NULL && strcmp(name, swap_name) == 0) {
        real_rename(swap_other, swap_name);
        swap_name = NULL;
    }
    return result;
}

int __stat64_time64(const char* name, void* status) {
    if (counted(K_STAT, -1)) return -1;
    if (!real_stat_t64 &&
        !(real_stat_t64 = (int (*)(const char*, void*))next_symbol("__stat64_time64")))
        return -1;
    return real_stat_t64(name, status);
}

int __fstatat64_time64(int fd, const char* name, void* status, int flags) {
    if (counted(K_FSTATAT, fd)) return -1;
    if (!real_fstatat_t64 && !(real_fstatat_t64 = (int (*)(int, const char*, void*,
                                                           int))next_symbol("__fstatat64_time64")))
        return -1;
    return real_fstatat_t64(fd, name, status, flags);
}

/* BRISKEL_FILE_SYSTEM_TYPE=NUMBER: every file system says it is of this type
 * (0x6969 NFS, 0xFE534D42 SMB2), so that a run on a local disk takes its folder
 * for a share. */
int fstatfs(int fd, struct statfs* status) {
    static int (*real_fstatfs)(int, struct statfs*);
    if (!real_fstatfs) real_fstatfs = (int (*)(int, struct statfs*))dlsym(RTLD_NEXT, "fstatfs");
    int result = real_fstatfs(fd, status);
    const char* type = getenv("BRISKEL_FILE_SYSTEM_TYPE");
    if (result == 0 && type) status->f_type = strtol(type, NULL, 0);
    return result;
}
int fstatfs64(int fd, struct statfs64* status) {
    static int (*real_fstatfs64)(int, struct statfs64*);
    if (!real_fstatfs64)
        real_fstatfs64 = (int (*)(int, struct statfs64*))dlsym(RTLD_NEXT, "fstatfs64");
    int result = real_fstatfs64(fd, status);
    const char* type = getenv("BRISKEL_FILE_SYSTEM_TYPE");
    if (result == 0 && type) status->f_type = strtol(type, NULL, 0);
    return result;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static int (*real_clock_gettime)(clockid_t, struct timespec*);
    if (!real_clock_gettime)
        real_clock_gettime =
            (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    int result = real_clock_gettime(clock, now);
    if (result == 0 && clock == CLOCK_REALTIME) now->tv_sec += seconds_ahead("BRISKEL_CLOCK_AHEAD");
    return result;
}

time_t time(time_t* t) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now); /* the one above: already shifted */
    if (t) *t = now.tv_sec;
    return now.tv_sec;
}
