// The Windows layer (x86-64, built by mingw-w64): Win32 file handles, the
// console's Ctrl-C and Ctrl-Break, no critical-error boxes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

namespace {

UINT saved_error_mode = 0;
const unsigned char* command_tail = nullptr;
size_t command_tail_length = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) end_on_user_interrupt();
    return FALSE;
}

HANDLE native(platform::handle h) { return reinterpret_cast<HANDLE>(h); }
platform::handle portable(HANDLE h) { return reinterpret_cast<platform::handle>(h); }

// The program name ends at its closing quotation mark when it starts with one,
// else at the first blank or tab; everything after it is the command tail.
void find_command_tail() {
    const char* line = GetCommandLineA();
    if (line == nullptr) line = "";
    const char* p = line;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    command_tail = reinterpret_cast<const unsigned char*>(p);
    while (p[command_tail_length] != '\0') ++command_tail_length;
}

// The file behind a handle: its volume and its index on that volume.
struct file_identity {
    uint64_t volume;
    uint64_t index_low;
    uint64_t index_high;
    bool volume_known;
};

bool identify(HANDLE h, file_identity* identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(h, &information)) {
        *identity = {information.dwVolumeSerialNumber, information.nFileIndexLow,
                     information.nFileIndexHigh, true};
        return true;
    }
    // Wine answers only this for a handle it made from an inherited Unix file,
    // and gives such a handle no volume.
    FILE_ID_INFO id{};
    if (!GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) return false;
    uint64_t halves[2] = {0, 0};
    static_assert(sizeof halves == sizeof id.FileId.Identifier, "a 128-bit file id");
    __builtin_memcpy(halves, id.FileId.Identifier, sizeof halves);
    *identity = {id.VolumeSerialNumber, halves[0], halves[1], id.VolumeSerialNumber != 0};
    return true;
}

// Two handles on one file, by identity; a handle that cannot be identified is
// taken for another file.
bool same_file(HANDLE a, HANDLE b) {
    file_identity x{};
    file_identity y{};
    if (!identify(a, &x) || !identify(b, &y)) return false;
    // File indexes are the same in both forms of the answer for the same file.
    bool same_volume = !x.volume_known || !y.volume_known || x.volume == y.volume;
    return same_volume && x.index_low == y.index_low && x.index_high == y.index_high;
}

bool kind_of(HANDLE h, platform::file_kind* kind, platform::error* reason) {
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        *reason = GetLastError();
        return false;
    }
    *kind = type == FILE_TYPE_DISK   ? platform::file_kind::disk_file
            : type == FILE_TYPE_CHAR ? platform::file_kind::character_device
                                     : platform::file_kind::other;
    return true;
}

}  // namespace

namespace platform {

void start(int, char**) {
    saved_error_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    find_command_tail();
}

bool command_line_piece(int index, const unsigned char** bytes, size_t* length) {
    if (index != 0) return false;
    *bytes = command_tail;
    *length = command_tail_length;
    return true;
}

bool open_standard_output(handle* h, file_kind* kind, error* reason) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    // A service or a GUI host may start us with no standard output at all:
    // then there is no console, and its lines go nowhere.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        *h = portable(INVALID_HANDLE_VALUE);
        *kind = file_kind::none;
        return true;
    }
    *h = portable(output);
    return kind_of(output, kind, reason);
}

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused here.
    HANDLE h =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return false;
    }
    if (!kind_of(h, kind, reason)) {
        CloseHandle(h);  // the open has failed already; its reason is the one to report
        return false;
    }
    *opened = portable(h);
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    // OPEN_ALWAYS, not CREATE_ALWAYS: the file is emptied only once it is known
    // to be neither an input nor standard output. FILE_SHARE_DELETE lets a
    // failed run remove it by a handle of its own.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return create_outcome::failed;
    }
    create_outcome outcome = create_outcome::created;
    if (!kind_of(h, kind, reason)) outcome = create_outcome::failed;
    for (size_t i = 0; outcome == create_outcome::created && i < input_count; ++i)
        if (same_file(h, native(inputs[i]))) outcome = create_outcome::is_an_input;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (outcome == create_outcome::created && *kind == file_kind::disk_file && output != nullptr &&
        output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_DISK &&
        same_file(h, output))
        outcome = create_outcome::is_standard_output;
    if (outcome == create_outcome::created && *kind == file_kind::disk_file &&
        !empty(portable(h), reason))
        outcome = create_outcome::failed;
    if (outcome != create_outcome::created) {
        CloseHandle(h);  // the create has failed already; its reason is the one to report
        return outcome;
    }
    *created = portable(h);
    return create_outcome::created;
}

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    DWORD n = 0;
    if (!ReadFile(native(h), buffer, static_cast<DWORD>(capacity), &n, nullptr)) {
        DWORD e = GetLastError();
        if (e != ERROR_BROKEN_PIPE) {  // a pipe whose writer is gone has simply ended
            *reason = e;
            return false;
        }
        n = 0;
    }
    *got = n;
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(native(h), bytes, static_cast<DWORD>(length), &n, nullptr)) {
            *reason = GetLastError();
            return false;
        }
        if (n == 0) {
            *reason = ERROR_WRITE_FAULT;
            return false;
        }
        bytes += n;
        length -= n;
    }
    return true;
}

bool close(handle h, error* reason) {
    if (!CloseHandle(native(h))) {
        *reason = GetLastError();
        return false;
    }
    return true;
}

bool empty(handle h, error* reason) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(native(h), start, nullptr, FILE_BEGIN) || !SetEndOfFile(native(h))) {
        *reason = GetLastError();
        return false;
    }
    return true;
}

bool remove_and_close(handle h, const char* name, error* reason) {
    // A handle of its own on what the name leads to now, the link followed:
    // marked for deletion only if it is the file that `h` writes.
    HANDLE named = CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        error ignored = 0;
        close(h, &ignored);  // the removal has failed already; its reason is the one to report
        return false;
    }
    bool removed = false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!same_file(named, native(h))) {
        *reason = ERROR_FILE_NOT_FOUND;  // the name leads elsewhere now
    } else if (!SetFileInformationByHandle(named, FileDispositionInfo, &disposition,
                                           sizeof disposition)) {
        *reason = GetLastError();
    } else {
        removed = true;
    }
    // The file goes when the last handle on it is closed.
    if (!CloseHandle(named) && removed) {
        *reason = GetLastError();
        removed = false;
    }
    error close_reason = 0;
    if (!close(h, &close_reason) && removed) {
        *reason = close_reason;
        removed = false;
    }
    return removed;
}

bool remove_named(const char* name, error* reason) {
    HANDLE named = CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    bool removed =
        named != INVALID_HANDLE_VALUE &&
        SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition);
    if (!removed) *reason = GetLastError();
    if (named != INVALID_HANDLE_VALUE && !CloseHandle(named) && removed) {
        *reason = GetLastError();
        removed = false;
    }
    return removed;
}

void write_standard_error(const char* bytes, size_t length) {
    // The failure line is the run's last word; if standard error refuses it too,
    // exit code 1 still tells the host.
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    error ignored = 0;
    if (write(portable(h), reinterpret_cast<const unsigned char*>(bytes), length, &ignored))
        write(portable(h), reinterpret_cast<const unsigned char*>("\r\n"), 2, &ignored);
}

void describe_error(error reason, char* text, size_t capacity) {
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             reason, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                             static_cast<DWORD>(capacity), nullptr);
    // The system's sentence ends in a full stop and a line end; the line has its own.
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        --n;
    if (n == 0) {
        const char fallback[] = "Windows error ";
        size_t i = 0;
        for (; fallback[i] != '\0' && i + 1 < capacity; ++i) text[i] = fallback[i];
        char digits[12];
        int d = 0;
        do digits[d++] = static_cast<char>('0' + reason % 10);
        while ((reason /= 10) != 0 && d < 12);
        while (d > 0 && i + 1 < capacity) text[i++] = digits[--d];
        n = static_cast<DWORD>(i);
    }
    text[n] = '\0';
}

void exit_process(int code) {
    SetErrorMode(saved_error_mode);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
