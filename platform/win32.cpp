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

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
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

handle standard_output() { return portable(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool describe(handle h, file_kind* kind, error* reason) {
    if (native(h) == nullptr || native(h) == INVALID_HANDLE_VALUE) {
        *reason = ERROR_INVALID_HANDLE;
        return false;
    }
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(native(h));
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        *reason = GetLastError();
        return false;
    }
    *kind = type == FILE_TYPE_DISK   ? file_kind::disk_file
            : type == FILE_TYPE_CHAR ? file_kind::character_device
                                     : file_kind::other;
    return true;
}

bool open_for_reading(const char* name, handle* opened, error* reason) {
    HANDLE h =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return false;
    }
    *opened = portable(h);
    return true;
}

create_outcome create_for_writing(const char* name, const handle* inputs, size_t input_count,
                                  handle* created, file_kind* kind, error* reason) {
    // OPEN_ALWAYS, not CREATE_ALWAYS: the file is emptied only once it is known
    // not to be one of the inputs.
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return create_outcome::failed;
    }
    for (size_t i = 0; i < input_count; ++i) {
        if (same_file(h, native(inputs[i]))) {
            CloseHandle(h);
            return create_outcome::is_an_input;
        }
    }
    if (!describe(portable(h), kind, reason)) {
        CloseHandle(h);
        return create_outcome::failed;
    }
    if (*kind == file_kind::disk_file && !SetEndOfFile(h)) {
        *reason = GetLastError();
        CloseHandle(h);
        return create_outcome::failed;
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

bool remove(const char* name, error* reason) {
    if (!DeleteFileA(name)) {
        *reason = GetLastError();
        return false;
    }
    return true;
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
