// The Windows layer (x86-64, built by mingw-w64): Win32 file handles, the
// console's Ctrl-C and Ctrl-Break, no critical-error boxes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include "platform/common.h"
#include "platform/platform.h"

namespace {

UINT saved_error_mode = 0;
// Ctrl-C and Ctrl-Break come on a thread of their own: the new file's record
// changes only under this lock, so that the handler always finds it whole.
CRITICAL_SECTION new_file_lock;
// The thread of the Ctrl-C handler, once it has begun: from then on the end is
// its own. The run's thread puts no list in place and ends no process.
DWORD interrupting_thread = 0;
const unsigned char* command_tail = nullptr;
size_t command_tail_length = 0;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    EnterCriticalSection(&new_file_lock);
    if (interrupting_thread == 0) interrupting_thread = GetCurrentThreadId();
    bool first = interrupting_thread == GetCurrentThreadId();
    LeaveCriticalSection(&new_file_lock);
    if (first) end_on_user_interrupt();
    return TRUE;
}

// Takes the lock, unless the Ctrl-C handler has begun to end the run: then this
// thread waits for the end that the handler brings.
void lock_unless_interrupted() {
    EnterCriticalSection(&new_file_lock);
    if (interrupting_thread == 0 || interrupting_thread == GetCurrentThreadId()) return;
    LeaveCriticalSection(&new_file_lock);
    for (;;) Sleep(INFINITE);
}

// A HANDLE travels through the core as an integer; this is the one way back.
HANDLE native(platform::handle h) {
    return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr)
}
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

bool same_identity(const file_identity& x, const file_identity& y) {
    // File indexes are the same in both forms of the answer for the same file.
    bool same_volume = !x.volume_known || !y.volume_known || x.volume == y.volume;
    return same_volume && x.index_low == y.index_low && x.index_high == y.index_high;
}

// Two handles on one file, by identity; a handle that cannot be identified is
// taken for another file.
bool same_file(HANDLE a, HANDLE b) {
    file_identity x{};
    file_identity y{};
    return identify(a, &x) && identify(b, &y) && same_identity(x, y);
}

platform::files_read_table<file_identity, 8, same_identity> files_read{};

void remember_file_read(HANDLE h) {
    file_identity identity{};
    if (identify(h, &identity)) files_read.remember(identity);
}

bool was_read(HANDLE h) {
    file_identity identity{};
    return identify(h, &identity) && files_read.holds(identity);
}

// What shows a write to a file: its size and its times.
struct change_marks {
    file_identity identity;
    int64_t size;
    int64_t last_write;
    int64_t change;
};

bool marks_of(HANDLE h, change_marks* state) {
    FILE_BASIC_INFO times{};
    FILE_STANDARD_INFO standard{};
    if (!identify(h, &state->identity) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return false;
    state->size = standard.EndOfFile.QuadPart;
    state->last_write = times.LastWriteTime.QuadPart;
    state->change = times.ChangeTime.QuadPart;
    return true;
}

// The old list opened for the comparison, as it was at its open; `known` false
// when that could not be told, and then it is never left alone.
change_marks old_list_marks{};
bool old_list_marks_known = false;

// Standard output only counts as a disk file: NUL or a console may well be the
// output too.
bool is_standard_output_file(HANDLE h) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE &&
           GetFileType(output) == FILE_TYPE_DISK && same_file(h, output);
}

// A handle that only asks what `name` is, a link followed; it never writes.
HANDLE examine(const char* name) {
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Room for a full path in the system's long form: a name of up to 255 bytes
// after a current folder of any length the system allows.
constexpr DWORD full_path_room = 1100;

// The list being written under a name of its own, beside its final name.
struct new_file_record {
    char name[platform::max_name_length + 32];  // as the final name spells its folder
    wchar_t path[full_path_room];               // the same in the long form, for the system
    HANDLE handle;                              // INVALID_HANDLE_VALUE once it is closed
    bool exists;                                // created, and neither put in place nor removed
};
new_file_record new_file{{}, {}, INVALID_HANDLE_VALUE, false};

// Marks the new file to go when its last handle closes, or takes the mark
// back. It carries the mark for as long as it is written: however the process
// ends (Ctrl-C, a kill, the system tearing it down), the system removes it.
bool mark_to_go(HANDLE h, bool go) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = go ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Returned when the old list stays held open by another program.
constexpr platform::error held_open = 0x20000001;  // bit 29: an application's own code
// Returned for a pipe under a name in a folder: a Unix FIFO, seen through Wine,
// which opens it without waiting for a reader, so that a FIFO nobody reads
// would take the list and lose it. Windows's own pipes live under \\.\pipe\.
constexpr platform::error fifo_in_a_folder = 0x20000002;
// Returned when Windows refuses to replace the old list because it is read-only.
constexpr platform::error list_read_only = 0x20000003;
// Returned for an input that is a device (NUL, CON, AUX, COM1): it would be
// read for ever or wait for a keyboard or a line.
constexpr platform::error device_as_input = 0x20000004;

// Whether a refused rename says that another program holds the list open.
bool refused_while_held(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION;
}

bool names_a_windows_pipe(const char* name) {
    const char prefix[] = "\\\\.\\pipe\\";
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        char c = name[i] == '/' ? '\\' : name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// `name` as a full path in the long form that has no length limit: "\\?\C:\..."
// or "\\?\UNC\server\share\..." (`nt_form`: "\??\" in place of "\\?\", as the
// rename wants it). Its length, or 0 and the reason.
DWORD full_path(const char* name, wchar_t* path, bool nt_form, platform::error* reason) {
    wchar_t wide[platform::max_name_length + 32];
    int length = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, sizeof wide / sizeof wide[0]);
    DWORD room = full_path_room - 8;
    wchar_t* full = path + 8;
    DWORD full_length = length > 0 ? GetFullPathNameW(wide, room, full, nullptr) : 0;
    if (full_length == 0 || full_length >= room) {
        *reason = full_length >= room ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
        return 0;
    }
    bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix =
        unc ? (nt_form ? L"\\??\\UNC" : L"\\\\?\\UNC") : (nt_form ? L"\\??\\" : L"\\\\?\\");
    size_t prefix_length = unc ? 7 : 4;
    size_t skipped = unc ? 1 : 0;  // UNC keeps one of its two backslashes
    __builtin_memmove(path + prefix_length, full + skipped,
                      (full_length - skipped) * sizeof(wchar_t));
    __builtin_memcpy(path, prefix, prefix_length * sizeof(wchar_t));
    DWORD path_length = static_cast<DWORD>(prefix_length + full_length - skipped);
    path[path_length] = L'\0';
    return path_length;
}

// `value` in decimal at `at`, at most `room` digits; how many were put.
size_t put_decimal(unsigned long value, char* at, size_t room) {
    char digits[20];
    size_t count = 0;
    do digits[count++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && count < sizeof digits);
    size_t put = 0;
    while (count > 0 && put < room) at[put++] = digits[--count];
    return put;
}

// The new file's name: the final name's folder, then ".briskel-PID-RANDOM", a
// random part so that neither leftovers nor planted names can shut a run out.
bool make_new_file_name(const char* final_name, platform::error* reason) {
    size_t length = 0;
    while (final_name[length] != '\0') ++length;
    size_t folder =
        platform::last_part_start(reinterpret_cast<const unsigned char*>(final_name), length);
    ULONG random_part = 0;
    if (!RtlGenRandom(&random_part, sizeof random_part)) {
        *reason = ERROR_GEN_FAILURE;
        return false;
    }
    __builtin_memcpy(new_file.name, final_name, folder);
    char* p = new_file.name + folder;
    __builtin_memcpy(p, platform::new_file_stem, sizeof platform::new_file_stem - 1);
    p += sizeof platform::new_file_stem - 1;
    p += put_decimal(GetCurrentProcessId(), p, 12);
    *p++ = '-';
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = "0123456789abcdef"[(random_part >> shift) & 15];
    *p = '\0';
    return full_path(new_file.name, new_file.path, false, reason) != 0;
}

// The first look for leftovers beside `final_name`: the search of its folder,
// which also tells whether the folder is there at all. INVALID_HANDLE_VALUE
// and the reason when it cannot be searched or holds none. `pattern` keeps the
// folder, `folder_length` characters long, in the long form.
HANDLE find_leftovers(const char* final_name, wchar_t (&pattern)[full_path_room],
                      DWORD* folder_length, WIN32_FIND_DATAW* found, platform::error* reason) {
    DWORD length = full_path(final_name, pattern, false, reason);
    if (length == 0) return INVALID_HANDLE_VALUE;
    while (length > 0 && pattern[length - 1] != L'\\') --length;
    const wchar_t stem[] = L".briskel-*";
    if (length + sizeof stem / sizeof stem[0] > full_path_room) {
        *reason = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    __builtin_memcpy(pattern + length, stem, sizeof stem);
    *folder_length = length;
    HANDLE search = FindFirstFileW(pattern, found);
    if (search == INVALID_HANDLE_VALUE) *reason = GetLastError();
    return search;
}

using platform::is_leftover_name;

uint64_t ticks_of(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool same_text(const wchar_t* a, const wchar_t* b) {
    while (*a != L'\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// A leftover is told on a handle of its own, opened without following a
// link: a plain disk file with one name, untouched for an hour, whose final
// path is the very name found (Wine follows a Unix link even so, and then
// names the link's target there). Only then is it removed, through that handle.
// `folder` is the folder's own final path, `path` the candidate's in the long
// form. Whatever fails, the candidate simply stays.
void remove_if_leftover(const wchar_t* path, const wchar_t* folder, const wchar_t* name,
                        uint64_t now, uint64_t age) {
    HANDLE h = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // 1 January 1980, in 100 ns since 1601: no earlier time is a real one here.
    const uint64_t earliest = uint64_t{119600064000000000};
    BY_HANDLE_FILE_INFORMATION information{};
    wchar_t final_path[full_path_room];
    DWORD final_length = 0;
    bool leftover =
        GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &information) &&
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
        information.nNumberOfLinks == 1 && ticks_of(information.ftLastWriteTime) >= earliest &&
        ticks_of(information.ftLastWriteTime) + age <= now;
    if (leftover) {
        final_length = GetFinalPathNameByHandleW(h, final_path, full_path_room, 0);
        size_t folder_length = 0;
        while (folder[folder_length] != L'\0') ++folder_length;
        leftover = final_length > folder_length && final_length < full_path_room &&
                   __builtin_memcmp(final_path, folder, folder_length * sizeof(wchar_t)) == 0 &&
                   final_path[folder_length] == L'\\' &&
                   same_text(final_path + folder_length + 1, name);
    }
    if (leftover) mark_to_go(h, true);
    // A handle that only asked and marked: the system removes a marked file as
    // it closes, and a leftover that stays is no failure of the run.
    CloseHandle(h);
}

// How long a leftover stays untouched before it counts as one, in 100 ns: an
// hour by the file system's clock, a day on a share, where a client's clock
// sets the times (an SMB server takes the write time a client sends).
constexpr uint64_t leftover_age = uint64_t{36000000000};
constexpr uint64_t leftover_age_on_a_share = 24 * leftover_age;

platform::leftover_sample<wchar_t> sample{};

// Removes what killed runs left beside the list named `final_name`, by the
// clock `now` (in 100 ns since 1601): the new file's form, proved a leftover
// on its own handle, untouched for `age`. The delete mark leaves such a file
// only after a power loss. The clean-up never fails a run: a name that cannot
// be looked at or removed stays.
void remove_leftovers(const char* final_name, uint64_t now, uint64_t age) {
    wchar_t pattern[full_path_room];
    DWORD length = 0;
    WIN32_FIND_DATAW found{};
    platform::error ignored = 0;
    HANDLE search = find_leftovers(final_name, pattern, &length, &found, &ignored);
    if (search == INVALID_HANDLE_VALUE) return;
    // The run's own new file is of the form too, and never a leftover.
    const wchar_t* own_name = new_file.path;
    for (const wchar_t* p = new_file.path; *p != L'\0'; ++p)
        if (*p == L'\\') own_name = p + 1;
    sample.seen = 0;
    bool sampled = true;
    do {
        if (!is_leftover_name(found.cFileName) || same_text(found.cFileName, own_name)) continue;
        sampled = !sample.wants_a_seed() ||
                  RtlGenRandom(&sample.random_state, sizeof sample.random_state);
        if (sampled) sample.offer(found.cFileName);
    } while (sampled && FindNextFileW(search, &found));
    FindClose(search);     // only searched
    if (!sampled) return;  // no chance to sample by: this run looks at none
    wchar_t folder[full_path_room];
    pattern[length] = L'\0';
    HANDLE folder_handle = CreateFileW(pattern, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD folder_length = folder_handle == INVALID_HANDLE_VALUE
                              ? 0
                              : GetFinalPathNameByHandleW(folder_handle, folder, full_path_room, 0);
    if (folder_handle != INVALID_HANDLE_VALUE) CloseHandle(folder_handle);  // only asked
    if (folder_length == 0 || folder_length >= full_path_room) return;
    // The folder's path without the backslash that a root ends with.
    if (folder[folder_length - 1] == L'\\') folder[--folder_length] = L'\0';
    for (uint32_t i = 0; i < sample.drawn(); ++i) {
        size_t name_length = 0;
        while (sample.names[i][name_length] != L'\0') ++name_length;
        if (length + name_length + 1 > full_path_room) continue;
        __builtin_memcpy(pattern + length, sample.names[i], (name_length + 1) * sizeof(wchar_t));
        remove_if_leftover(pattern, folder, sample.names[i], now, age);
    }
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
    InitializeCriticalSection(&new_file_lock);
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
        *kind = file_kind::other;
        return true;
    }
    *h = portable(output);
    return kind_of(output, kind, reason);
}

bool is_standard_output(const char* name, bool* same, error* reason) {
    *same = false;
    HANDLE named = examine(name);
    if (named == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return false;
    }
    *same = is_standard_output_file(named);
    if (!CloseHandle(named)) {
        *reason = GetLastError();
        return false;
    }
    return true;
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
    bool known = kind_of(h, kind, reason);
    if (!known || *kind == file_kind::character_device) {
        if (known) *reason = device_as_input;
        CloseHandle(h);  // the open has failed already; its reason is the one to report
        return false;
    }
    remember_file_read(h);
    *opened = portable(h);
    return true;
}

namespace {

// What the handle that only asks shows of a name that exists.
name_holds look_at_existing(const char* name, HANDLE named, platform::handle* old_list,
                            platform::file_kind* kind, replaced_because* why,
                            platform::error* reason) {
    if (!kind_of(named, kind, reason)) return name_holds::failed;
    if (was_read(named)) return name_holds::an_input;
    if (*kind == file_kind::character_device) return name_holds::device;
    if (*kind == file_kind::other) {
        if (names_a_windows_pipe(name)) return name_holds::fifo;
        *reason = fifo_in_a_folder;
        return name_holds::failed;
    }
    if (is_standard_output_file(named)) return name_holds::standard_output;
    // An old list: read, to be left alone if it holds the very bytes the run
    // makes. One this user may not read is simply replaced.
    HANDLE h =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = GetLastError();
    // On a share the comparison could read the client's cache, not the
    // server's list: the list is replaced there (FileRemoteProtocolInfo
    // answers only for a file on a network redirector).
    FILE_REMOTE_PROTOCOL_INFO remote{};
    if (h != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &remote, sizeof remote)) {
        CloseHandle(h);  // only asked
        *why = replaced_because::on_a_share;
        return name_holds::replaced_unread;
    }
    if (h != INVALID_HANDLE_VALUE && same_file(h, named)) {
        old_list_marks_known = marks_of(h, &old_list_marks);
        *old_list = portable(h);
        return name_holds::old_list;
    }
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);  // another file since the look: replaced, not read
        *why = replaced_because::changed;
        return name_holds::replaced_unread;
    }
    *why = replaced_because::unreadable;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        return name_holds::replaced_unread;
    *reason = error;
    return name_holds::failed;
}

}  // namespace

name_holds look_at_list_name(const char* name, handle* old_list, file_kind* kind,
                             replaced_because* why, error* reason) {
    *why = replaced_because::not_replaced;
    // What the name leads to now: never opened for writing unless it is a
    // device or a pipe. A folder is refused by the open itself.
    *kind = file_kind::disk_file;
    HANDLE named = examine(name);
    if (named == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return *reason == ERROR_FILE_NOT_FOUND ? name_holds::no_list : name_holds::failed;
    }
    name_holds holds = look_at_existing(name, named, old_list, kind, why, reason);
    if (!CloseHandle(named) && holds != name_holds::failed) {
        *reason = GetLastError();
        if (holds == name_holds::old_list) CloseHandle(native(*old_list));  // failed already
        holds = name_holds::failed;
    }
    return holds;
}

bool open_looked_at(const char* name, handle* opened, error* reason) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return false;
    }
    *opened = portable(h);
    return true;
}

bool looked_at_writable(const char*, error*) { return true; }

bool old_list_unchanged(handle old_list, const char* name, bool* unchanged, error* reason) {
    *unchanged = false;
    change_marks now{};
    if (!old_list_marks_known) return true;
    if (!marks_of(native(old_list), &now)) {
        *reason = GetLastError();
        return false;
    }
    HANDLE named = examine(name);
    if (named == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return *reason == ERROR_FILE_NOT_FOUND;
    }
    file_identity under_name{};
    bool identified = identify(named, &under_name);
    if (!identified) *reason = GetLastError();
    if (!CloseHandle(named) && identified) {
        *reason = GetLastError();
        identified = false;
    }
    const change_marks& then = old_list_marks;
    *unchanged = identified && same_identity(under_name, now.identity) &&
                 same_identity(now.identity, then.identity) && now.size == then.size &&
                 now.last_write == then.last_write && now.change == then.change;
    return identified;
}

bool names_a_folder(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool new_file_possible(const char* name, error* reason) {
    // The folder is searched for leftovers before the new file is made in it.
    wchar_t pattern[full_path_room];
    DWORD length = 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = find_leftovers(name, pattern, &length, &found, reason);
    if (search == INVALID_HANDLE_VALUE) return *reason == ERROR_FILE_NOT_FOUND;
    if (!FindClose(search)) {
        *reason = GetLastError();
        return false;
    }
    return true;
}

bool create_new_file(const char* name, handle* created, error* reason) {
    // DELETE access lets a failed run remove it through this very handle; no
    // other program may write it while it is the run's.
    HANDLE h = INVALID_HANDLE_VALUE;
    lock_unless_interrupted();
    for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < new_name_tries; ++attempt) {
        if (!make_new_file_name(name, reason)) break;
        h = CreateFileW(new_file.path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        *reason = GetLastError();
        // A random name taken is a planted file, or once in four billion a leftover.
        if (h == INVALID_HANDLE_VALUE && *reason != ERROR_FILE_EXISTS &&
            *reason != ERROR_ALREADY_EXISTS)
            break;
    }
    bool created_file = h != INVALID_HANDLE_VALUE;
    if (created_file) {
        new_file.handle = h;
        new_file.exists = true;
    }
    // Not marked, it is cleared away as any unfinished file.
    bool marked = created_file && mark_to_go(h, true);
    if (created_file && !marked) *reason = GetLastError();
    LeaveCriticalSection(&new_file_lock);
    if (!marked) return false;
    *created = portable(h);
    // The new file's change time is the file system's clock (a file server's,
    // which a node's may run ahead of): the leftovers' ages are measured
    // against it. One it cannot tell leaves them all.
    FILE_BASIC_INFO made{};
    FILE_REMOTE_PROTOCOL_INFO remote{};
    bool on_a_share =
        GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &remote, sizeof remote);
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &made, sizeof made))
        remove_leftovers(name, static_cast<uint64_t>(made.ChangeTime.QuadPart),
                         on_a_share ? leftover_age_on_a_share : leftover_age);
    return true;
}

bool finish_new_file(error* reason) {
    // On the disk before it takes the old list's place; the handle stays open
    // for the rename that puts it there.
    lock_unless_interrupted();
    bool flushed = FlushFileBuffers(new_file.handle);
    if (!flushed) *reason = GetLastError();
    LeaveCriticalSection(&new_file_lock);
    return flushed;
}

bool put_in_place(const char* name, error* reason) {
    // Renamed through its own handle, which stayed open, so that no other file
    // can be taken for it; the name is given in full, as the system wants it. A
    // host that has the old list open (as fopen does: sharing reading and
    // writing, not deleting) holds its name for a moment: try again for about
    // two seconds, then say that another program holds it.
    alignas(FILE_RENAME_INFO) unsigned char
        storage[sizeof(FILE_RENAME_INFO) + sizeof(wchar_t) * full_path_room];
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage);
    DWORD name_length = full_path(name, rename->FileName, true, reason);
    if (name_length == 0) return false;
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = name_length * sizeof(wchar_t);
    DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + name_length * sizeof(wchar_t));

    for (int attempt = 0; attempt < held_rename_tries; ++attempt) {
        if (attempt > 0) Sleep(pause_milliseconds);
        lock_unless_interrupted();
        // The mark comes off only for the rename, under the lock, and goes back
        // on if the rename fails.
        bool moved = mark_to_go(new_file.handle, false) &&
                     SetFileInformationByHandle(new_file.handle, FileRenameInfo, rename, size);
        *reason = GetLastError();
        if (!moved && !mark_to_go(new_file.handle, true)) {
            LeaveCriticalSection(&new_file_lock);
            return false;
        }
        if (moved) {
            new_file.exists = false;
            HANDLE h = new_file.handle;
            new_file.handle = INVALID_HANDLE_VALUE;
            bool closed = CloseHandle(h);
            if (!closed) *reason = GetLastError();
            LeaveCriticalSection(&new_file_lock);
            return closed;
        }
        LeaveCriticalSection(&new_file_lock);
        if (!refused_while_held(*reason)) return false;
        // A read-only list refuses every try: said at once, and what it is.
        wchar_t list_path[full_path_room];
        error unused = 0;
        DWORD attributes =
            *reason == ERROR_ACCESS_DENIED && full_path(name, list_path, false, &unused)
                ? GetFileAttributesW(list_path)
                : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            *reason = list_read_only;
            return false;
        }
    }
    *reason = held_open;
    return false;
}

namespace {

// After its last handle closed, the new file is to be gone. Wine on a FUSE SMB
// share carries out the delete mark as an unlink while the file is still open,
// which that client refuses, and drops the error: the name is asked, and the
// file removed by name if it is still the very file written.
bool gone_or_removed(const BY_HANDLE_FILE_INFORMATION& written, error* reason) {
    HANDLE h = CreateFileW(new_file.path, DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = GetLastError();
        return *reason == ERROR_FILE_NOT_FOUND || *reason == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION named{};
    bool same = GetFileInformationByHandle(h, &named) &&
                named.dwVolumeSerialNumber == written.dwVolumeSerialNumber &&
                named.nFileIndexHigh == written.nFileIndexHigh &&
                named.nFileIndexLow == written.nFileIndexLow;
    bool marked = same && mark_to_go(h, true);
    if (same && !marked) *reason = GetLastError();
    if (!CloseHandle(h) && marked) {
        *reason = GetLastError();
        marked = false;
    }
    // Another file under the name now is not the run's to remove.
    if (!same) return true;
    if (!marked) return false;
    if (GetFileAttributesW(new_file.path) != INVALID_FILE_ATTRIBUTES) {
        *reason = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

}  // namespace

bool discard_new_file(discard_step* failed_step, error* reason) {
    EnterCriticalSection(&new_file_lock);
    first_failure failure{failed_step, reason};
    if (new_file.exists) {
        new_file.exists = false;
        // Emptied through its own handle, which stays open until the file is in
        // place: no other file can be taken for it. Marked to go since its
        // create, it goes with that handle. The run's thread writes and flushes
        // it only under the lock, which this thread holds: on the thread of
        // Ctrl-C too the writer has stopped, and the handle is closed here, so
        // that the file is gone before the exit code is out.
        HANDLE h = new_file.handle;
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
            failure.note(discard_step::empty, GetLastError());
        if (!mark_to_go(h, true)) failure.note(discard_step::remove, GetLastError());
        BY_HANDLE_FILE_INFORMATION written{};
        bool known = GetFileInformationByHandle(h, &written);
        error unknown_because = known ? 0 : GetLastError();
        new_file.handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) failure.note(discard_step::close, GetLastError());
        error not_gone = unknown_because;
        if (failure.none && !(known && gone_or_removed(written, &not_gone)))
            failure.note(discard_step::remove, not_gone);
    }
    LeaveCriticalSection(&new_file_lock);
    return failure.none;
}

const char* new_file_name() { return new_file.name; }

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

namespace {

bool write_all(HANDLE h, const unsigned char* bytes, size_t length, platform::error* reason) {
    while (length > 0) {
        DWORD n = 0;
        if (!WriteFile(h, bytes, static_cast<DWORD>(length), &n, nullptr)) {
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

}  // namespace

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    // No standard output at all: its lines go nowhere.
    if (native(h) == INVALID_HANDLE_VALUE) return true;
    // The new file only under the lock: a Ctrl-C that has begun finds no write
    // under way, and one that comes now ends the run before this one.
    lock_unless_interrupted();
    bool to_new_file = native(h) == new_file.handle;
    if (!to_new_file) LeaveCriticalSection(&new_file_lock);
    bool written = write_all(native(h), bytes, length, reason);
    if (to_new_file) LeaveCriticalSection(&new_file_lock);
    return written;
}

bool close(handle h, error* reason) {
    if (!CloseHandle(native(h))) {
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
    const char* own_words = reason == held_open ? "another program holds the list open"
                            : reason == fifo_in_a_folder
                                ? "it is a FIFO, which a Windows program cannot tell read or not"
                            : reason == list_read_only  ? "the list is read-only"
                            : reason == device_as_input ? "it is a device, not a file"
                                                        : nullptr;
    if (own_words != nullptr) {
        size_t n = 0;
        while (own_words[n] != '\0' && n + 1 < capacity) text[n] = own_words[n], ++n;
        text[n] = '\0';
        return;
    }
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
        i += put_decimal(reason, text + i, capacity - 1 - i);
        n = static_cast<DWORD>(i);
    }
    text[n] = '\0';
}

void exit_process(int code) {
    // Once Ctrl-C has begun, its handler's exit code is the one the host sees.
    lock_unless_interrupted();
    SetErrorMode(saved_error_mode);
    // The Ctrl-C thread ends the process as a signal would: the run's thread
    // is stopped wherever it waits, and no library's detach code runs after
    // it (which could wait for a lock that stopped thread held).
    if (interrupting_thread == GetCurrentThreadId())
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
