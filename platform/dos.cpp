// The DOS layer: a .COM in 16-bit real mode on a 386 or later. Files through
// int 21h, the user interrupt through int 23h, disk faults through int 24h.
#include <stddef.h>
#include <stdint.h>

#include "platform/common.h"
#include "platform/platform.h"

extern "C" {
extern unsigned char __psp[];  // offset 0 of the segment; a symbol so that it is no null pointer
extern char briskel_int23_entry[];
extern char briskel_int24_entry[];
volatile uint16_t briskel_critical_error = 0;  // int 24h's DI, plus 100h once it was called
// While the new list changes hands, Ctrl-Break is only noted and acted on once
// the step is done: a second one cannot undo the finish or the clean-up.
volatile uint8_t briskel_break_held = 0;
volatile uint8_t briskel_break_pending = 0;
[[noreturn]] void briskel_user_interrupt() { end_on_user_interrupt(); }
int main(int argc, char** argv);
}

// The program's name in the lines the entry code writes before any C++ runs.
#if !defined(BRISKEL_DOS_PROGRAM)
#define BRISKEL_DOS_PROGRAM "briskel"
#endif

// The entry, the CPU check and the interrupt entries run as plain 16-bit code:
// an 8086 must be able to reach the refusal without meeting a 32-bit prefix.
asm(R"(
    .section .text.entry,"ax",@progbits
    .code16
    .globl _start
_start:
    cld
    pushf
    pop %ax
    mov %ax, %cx
    and $0x0fff, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xf000, %ax
    cmp $0xf000, %ax
    je .Lold_cpu
    or $0x7000, %cx
    push %cx
    popf
    pushf
    pop %ax
    test $0x7000, %ax
    jz .Lold_cpu
    mov 2, %ax                  # the PSP's end of the program's memory block
    mov %cs, %dx
    sub %dx, %ax
    cmp $__paragraphs_needed, %ax
    jb .Lno_memory
    cmp $__stack_limit, %sp     # DOS lowers SP in a block below 64 KiB; DOSBox does not
    jb .Lno_memory
    movzwl %sp, %esp
    mov $__bss_start, %di
    mov $_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    xor %eax, %eax
    xor %edx, %edx
    calll main
    mov $0x4c, %ah
    int $0x21
.Lold_cpu:
    mov $.Lold_cpu_text, %dx
    mov $(.Lold_cpu_end - .Lold_cpu_text), %cx
    jmp .Lrefuse
.Lno_memory:
    mov $.Lno_memory_text, %dx
    mov $(.Lno_memory_end - .Lno_memory_text), %cx
.Lrefuse:
    mov $0x40, %ah
    mov $2, %bx
    int $0x21
    mov $0x4c01, %ax
    int $0x21
.Lold_cpu_text:
    .ascii ")" BRISKEL_DOS_PROGRAM R"(: needs an 80386 or later\r\n"
.Lold_cpu_end:
.Lno_memory_text:
    .ascii ")" BRISKEL_DOS_PROGRAM R"(: not enough memory\r\n"
.Lno_memory_end:

    .text
    .globl briskel_int23_entry
briskel_int23_entry:
    cmpb $0, %cs:briskel_break_held
    je 1f
    movb $1, %cs:briskel_break_pending
    iret                        # DOS goes on with the call it was in
1:
    push %cs
    pop %ds
    push %cs
    pop %es
    cld
    movzwl %sp, %esp
    calll briskel_user_interrupt

    .globl briskel_int24_entry
briskel_int24_entry:
    or $0x100, %di
    mov %di, %cs:briskel_critical_error
    mov $3, %al
    iret
    .code16gcc
)");

// What the compiler calls on its own; in assembly so that it cannot turn them
// back into calls to themselves.
extern "C" {
void* memcpy(void* to, const void* from, size_t n) {
    void* result = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    return result;
}
void* memmove(void* to, const void* from, size_t n) {
    if (to <= from) return memcpy(to, from, n);
    unsigned char* t = static_cast<unsigned char*>(to) + n - 1;
    const unsigned char* f = static_cast<const unsigned char*>(from) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(n) : : "memory");
    return to;
}
void* memset(void* to, int value, size_t n) {
    void* result = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(n) : "a"(value) : "memory");
    return result;
}
int memcmp(const void* a, const void* b, size_t n) {
    if (n == 0) return 0;
    bool differ;
    asm volatile("repe cmpsb" : "+D"(b), "+S"(a), "+c"(n), "=@ccnz"(differ) : : "memory");
    if (!differ) return 0;
    return static_cast<const unsigned char*>(a)[-1] - static_cast<const unsigned char*>(b)[-1];
}
// The line reader runs it over every byte of every file, for the CR and the
// Ctrl-Z: a string instruction runs it several times as fast as a loop on a 386.
void* memchr(const void* bytes, int value, size_t n) {
    if (n == 0) return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    bool found;
    asm volatile("repne scasb" : "+D"(p), "+c"(n), "=@ccz"(found) : "a"(value) : "memory", "cc");
    return found ? const_cast<unsigned char*>(p - 1) : nullptr;
}
}

namespace {

// The test builds' hooks, in one place; the product has none. A build that
// defines BRISKEL_DOS_RAISE_INT23_<MOMENT> has the user press Ctrl-Break at
// that moment, raised by software (DOSBox never raises int 23h by itself);
// BRISKEL_DOS_RAISE_INT24 makes every open meet a disk fault first.
enum class test_moment : uint8_t { read = 1, after_folder = 2, in_place = 4, in_clean_up = 8 };
constexpr uint8_t break_moments = 0
#if defined(BRISKEL_DOS_RAISE_INT23)
                                  | 1
#endif
#if defined(BRISKEL_DOS_RAISE_INT23_AFTER_FOLDER)
                                  | 2
#endif
#if defined(BRISKEL_DOS_RAISE_INT23_IN_PLACE)
                                  | 4
#endif
#if defined(BRISKEL_DOS_RAISE_INT23_IN_CLEAN_UP)
                                  | 8
#endif
    ;
#if defined(BRISKEL_DOS_RAISE_INT24)
constexpr bool raises_disk_faults = true;
#else
constexpr bool raises_disk_faults = false;
#endif
inline void test_build_presses_break(test_moment moment) {
    if ((break_moments & static_cast<uint8_t>(moment)) != 0) asm volatile("int $0x23" ::: "memory");
}

constexpr uint16_t error_disk_full = 0x27;
constexpr uint16_t error_critical = 0x53;         // the call failed through int 24h
constexpr uint16_t error_device_as_input = 0xF0;  // briskel's own

uint16_t offset_of(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// One DOS call; false and the error code in `ax` when the carry flag is set.
bool dos(uint16_t& ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(bx), "c"(cx), "d"(dx) : "memory");
    return !carry;
}

bool dos_device_information(uint16_t handle, uint16_t* word, uint16_t* error) {
    uint16_t ax = 0x4400;
    uint16_t dx = 0;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=d"(dx), "=@ccc"(carry) : "b"(handle) : "memory");
    if (carry) *error = ax;
    *word = dx;
    return !carry;
}

struct vector {
    uint16_t offset;
    uint16_t segment;
};

vector get_vector(uint8_t number) {
    vector v{};
    uint16_t ax = static_cast<uint16_t>(0x3500 | number);
    asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %%ax\n\tpopw %%es"
                 : "+a"(ax), "=b"(v.offset)
                 :
                 : "memory");
    v.segment = ax;
    return v;
}

void set_vector(uint8_t number, vector v) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    asm volatile("pushw %%ds\n\tmov %%bx, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "b"(v.segment), "d"(v.offset)
                 : "memory");
}

uint16_t our_segment() {
    uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    return cs;
}

vector saved_int23{};
vector saved_int24{};

bool truename(const char* name, char* canonical) {
    uint16_t ax = 0x6000;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "S"(name), "D"(canonical) : "memory");
    return !carry;
}

// The names come from TRUENAME, which the analyser cannot see write them.
// NOLINTBEGIN(clang-analyzer-core.UndefinedBinaryOperatorResult)
bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
// NOLINTEND(clang-analyzer-core.UndefinedBinaryOperatorResult)

// DOS knows a file by its canonical name alone, which TRUENAME spells.
struct canonical_name {
    char text[128];
};

bool same_name(const canonical_name& a, const canonical_name& b) {
    return same_text(a.text, b.text);
}

platform::files_read_table<canonical_name, 4, same_name> names_read{};

void remember_name(const char* name) {
    canonical_name canonical{};
    if (truename(name, canonical.text)) names_read.remember(canonical);
}

// What find-first tells of a name, from its disk transfer area. It only reads
// the folder: a name that is a FIFO on a DOSBox host is never opened by it.
struct found_entry {
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
};
constexpr uint8_t attribute_folder = 0x10;
constexpr uint8_t attribute_device = 0x40;
unsigned char transfer_area[43];

// Read-only, hidden and system files count as files; folders are asked for
// only where a folder is looked for.
constexpr uint16_t search_files = 0x07;
constexpr uint16_t search_folders = 0x16;

// False, and the DOS error in `error`, when nothing was found.
bool find_entry(const char* name, uint16_t searched, found_entry* found, platform::error* error) {
    uint16_t ax = 0x1A00;
    dos(ax, 0, 0, offset_of(transfer_area));
    ax = 0x4E00;
    if (!dos(ax, 0, searched, offset_of(name))) {
        *error = ax;
        return false;
    }
    found->attributes = transfer_area[0x15];
    memcpy(&found->time, transfer_area + 0x16, 2);
    memcpy(&found->date, transfer_area + 0x18, 2);
    memcpy(&found->size, transfer_area + 0x1A, 4);
    return true;
}

// The old list opened for the comparison, as find-first told of it then.
found_entry old_list_entry{};

// The list being written, in a folder of the run's own beside its final name:
// "~" and seven random letters, made by a directory create, which DOSBox maps
// to the host's mkdir and which therefore fails for every node but one, even
// for several DOSBox processes on one host folder (its temporary-file and
// create-new calls are neither unique nor exclusive there). The file in it is
// "L". Eight letters, an 8.3 name that no planted names can all take.
struct new_file_record {
    char name[128];      // the folder's canonical form, "~ABCDEFG\L"
    uint16_t handle;     // 0 once it is closed
    uint8_t folder_end;  // name[0, folder_end) is the run's own folder
    bool exists;         // created, and neither put in place nor removed
    bool old_list_gone;  // the old list is deleted: only the new one is left
};
new_file_record new_file{};
// The name it is to take, kept for an interrupt that comes once the old list is gone.
const char* final_name = nullptr;
constexpr size_t folder_name_length = 8;  // "~" and seven letters

// Where the 8253's counter stands inside the current tick (of 65,536 counts).
uint16_t timer_phase() {
    uint16_t counter = 0;
    asm volatile(
        "movb $0, %%al\n\toutb %%al, $0x43\n\tinb $0x40, %%al\n\tmovb %%al, %%ah\n\t"
        "inb $0x40, %%al\n\txchgb %%al, %%ah"
        : "=a"(counter)
        :
        : "memory");
    return counter;
}
uint16_t phase_at_start = 0;

// The random numbers of the run's folder names and of the clean-up's sample.
// The BIOS tick count alone would not do: DOSBox starts it from the host's
// time of day, so a neighbour could compute the names of every coming tick
// and plant them. The counter inside the tick, at the start and when the
// first name is drawn, adds what only this run's own timing decides.
uint32_t random_state = 0;
uint32_t next_random() {
    if (random_state == 0) {
        uint16_t ticks_high = 0;
        uint16_t ticks = 0;
        uint16_t function = 0;
        asm volatile("int $0x1a" : "+a"(function), "=c"(ticks_high), "=d"(ticks) : : "memory");
        uint32_t seed = ((static_cast<uint32_t>(ticks_high) << 16) | ticks) * 2654435761u;
        seed ^= (static_cast<uint32_t>(phase_at_start) << 16) | timer_phase();
        random_state = seed | 1;
        for (int i = 0; i < 4; ++i) platform::next_random(&random_state);
    }
    return platform::next_random(&random_state);
}

void hold_break() { briskel_break_held = 1; }

// Ctrl-Break pressed while it was held is acted on now.
void release_break() {
    briskel_break_held = 0;
    if (briskel_break_pending != 0) end_on_user_interrupt();
}

bool dos_delete(const char* name, platform::error* error) {
    uint16_t ax = 0x4100;
    if (dos(ax, 0, 0, offset_of(name))) return true;
    *error = ax;
    return false;
}

// A name's attributes (4300h); false when DOS finds no such name.
bool attributes_of(const char* name, uint16_t* attributes) {
    uint16_t ax = 0x4300;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=c"(*attributes), "=@ccc"(carry) : "d"(name) : "memory");
    return !carry;
}

// Whether a name is there: DOSBox answers a delete that its host refuses with
// 02h, "file not found", so a delete is believed only once the name is asked
// for again.
bool name_exists(const char* name) {
    uint16_t attributes = 0;
    return attributes_of(name, &attributes);
}

// The run's own folder goes once its file has left it or been removed.
bool remove_folder(char* file_in_it, size_t folder_end, platform::error* reason) {
    char kept = file_in_it[folder_end];
    file_in_it[folder_end] = '\0';
    uint16_t ax = 0x3A00;
    bool removed = dos(ax, 0, 0, offset_of(file_in_it));
    file_in_it[folder_end] = kept;
    if (!removed) *reason = ax;
    return removed;
}

// DOS has no replacing rename: the old list goes first, then the new one takes
// its name, the smallest window DOS allows. Another node may put its own list
// there in between, before the rename or even during the delete; then the
// same again, 64 tries at most. The old list counts as gone only once DOS
// shows the name gone; one that stays (read-only, held by SHARE or a file
// server) fails the step, and the new file is still the run's.
constexpr int rename_tries = 64;
bool move_new_file(const char* name, platform::error* reason) {
    for (int attempt = 0;; ++attempt) {
        platform::error failure = 0;
        if (!dos_delete(name, &failure)) {
            // "Not found", and yet the name is there: another node put its list
            // there after the delete looked (tried again), or the host refused
            // the delete, which DOSBox says in the same words: a refusal once
            // the tries are spent.
            bool there = failure == 0x02 && name_exists(name);
            if (failure != 0x02 || (there && attempt == rename_tries)) {
                *reason = failure == 0x02 ? 0x05 : failure;
                return false;
            }
            if (there) continue;
        }
        new_file.old_list_gone = true;
        test_build_presses_break(test_moment::in_place);  // the old list is gone
        uint16_t ax = 0x5600;
        bool carry;
        asm volatile("int $0x21"
                     : "+a"(ax), "=@ccc"(carry)
                     : "d"(new_file.name), "D"(name)
                     : "memory");
        if (!carry) return true;
        if (ax != 0x05 || attempt == rename_tries) {
            *reason = ax;
            return false;
        }
    }
}

// A DOS date and time as seconds since 1980, in DOS's 2-second steps; 0 for
// a date that no file system gives a file it wrote (month or day 0).
uint32_t seconds_of(uint16_t date, uint16_t time) {
    static const uint16_t days_before_month[12] = {0,   31,  59,  90,  120, 151,
                                                   181, 212, 243, 273, 304, 334};
    uint32_t year = date >> 9;
    uint32_t month = (date >> 5) & 15;
    uint32_t day = date & 31;
    if (month < 1 || month > 12 || day == 0) return 0;
    uint32_t days = year * 365 + (year + 3) / 4 + days_before_month[month - 1] + day;
    if (month > 2 && year % 4 == 0) ++days;
    return ((days * 24 + (time >> 11)) * 60 + ((time >> 5) & 63)) * 60 + (time & 31) * 2;
}

// Ages are told by the file system's clock, never the DOS clock: DOSBox
// takes its clock from the host at boot and then counts ticks, so a node left
// running across a daylight-time change is an hour off the file times (as a
// DOS PC is that is off its file server). "Now" is the date the file system
// gave a folder the run has just made.
bool folder_seconds(const char* folder, uint32_t* seconds) {
    found_entry entry{};
    platform::error not_found = 0;
    if (!find_entry(folder, search_folders, &entry, &not_found) ||
        (entry.attributes & attribute_folder) == 0)
        return false;
    *seconds = seconds_of(entry.date, entry.time);
    return *seconds != 0;
}

bool is_folder_name_of_the_form(const unsigned char* name) {
    if (name[0] != '~') return false;
    for (size_t i = 1; i < folder_name_length; ++i)
        if (name[i] < 'A' || name[i] > 'Z') return false;
    return name[folder_name_length] == '\0';
}

// A search of the folder for the run's folders of the form, in a transfer area
// of its own: a find-first inside it would end the search otherwise.
unsigned char folder_search[43];

bool next_folder_of_the_form(char* pattern, bool first) {
    for (;;) {
        uint16_t ax = 0x1A00;
        dos(ax, 0, 0, offset_of(folder_search));
        ax = first ? 0x4E00 : 0x4F00;
        first = false;
        if (!dos(ax, 0, 0x16, offset_of(pattern))) return false;
        if ((folder_search[0x15] & attribute_folder) != 0 &&
            is_folder_name_of_the_form(folder_search + 0x1E))
            return true;
    }
}

// Removes the folders that killed runs left beside the list: of the form, their
// file "L" (or, with none, the folder itself) untouched for an hour by the
// file system's clock, `now` being the date of the run's own folder `own`.
// The clean-up never fails a run: what cannot be looked at or removed stays,
// and a run looks at about 256 folders of the form at most.
constexpr uint32_t leftover_age_seconds = 3600;
void remove_leftover_folders(const char* own, size_t folder, uint32_t now) {
    char pattern[128];
    __builtin_memcpy(pattern, own, folder);
    __builtin_memcpy(pattern + folder, "~*.*", 5);
    uint32_t of_the_form = 0;
    for (bool first = true; next_folder_of_the_form(pattern, first); first = false) ++of_the_form;
    uint32_t sampler = next_random();
    for (bool first = true; next_folder_of_the_form(pattern, first); first = false) {
        if (!platform::sampled_this_run(&sampler, of_the_form)) continue;
        // The folder's own time stands for it until its file is found.
        uint16_t date = 0;
        uint16_t time = 0;
        __builtin_memcpy(&time, folder_search + 0x16, 2);
        __builtin_memcpy(&date, folder_search + 0x18, 2);
        char leftover[128];
        __builtin_memcpy(leftover, pattern, folder);
        __builtin_memcpy(leftover + folder, folder_search + 0x1E, folder_name_length);
        __builtin_memcpy(leftover + folder + folder_name_length, "\\L", 3);
        found_entry file{};
        platform::error not_found = 0;
        bool has_file = find_entry(leftover, search_files, &file, &not_found);
        if (has_file) date = file.date, time = file.time;
        // A time ahead of the run's own is no real one, whatever any clock says;
        // the run's own folder, dated `now`, is never old.
        uint32_t written = seconds_of(date, time);
        if (written == 0 || written > now || now - written < leftover_age_seconds) continue;
        platform::error ignored = 0;  // one that stays is no failure of the run
        if (!has_file || dos_delete(leftover, &not_found))
            remove_folder(leftover, folder + folder_name_length, &ignored);
    }
}

// The final name's folder as DOS itself spells it, however the user did:
// `canonical` holds the name's TRUENAME, `folder` where its last part begins,
// with room after it for the run's own folder and its file.
bool canonical_folder(const char* name, char* canonical, size_t* folder, platform::error* reason) {
    *reason = 0x03;
    if (!truename(name, canonical)) return false;
    *folder = 0;
    // TRUENAME wrote it, which the analyser cannot see.
    // NOLINTBEGIN(clang-analyzer-core.UndefinedBinaryOperatorResult)
    for (size_t i = 0; canonical[i] != '\0'; ++i)
        if (canonical[i] == '\\') *folder = i + 1;
    // NOLINTEND(clang-analyzer-core.UndefinedBinaryOperatorResult)
    return *folder + folder_name_length + 3 <= sizeof new_file_record::name;
}

// A folder of the run's own at canonical[folder...], made by a directory
// create, which fails for every node but one. Two nodes that draw one name
// are told apart by it, and a name planted in the way costs one more try.
constexpr int folder_tries = 63;
bool make_own_folder(char* canonical, size_t folder, platform::error* reason) {
    for (int attempt = 0;; ++attempt) {
        uint32_t letters = next_random();
        canonical[folder] = '~';
        for (size_t i = 1; i < folder_name_length; ++i, letters /= 26)
            canonical[folder + i] = static_cast<char>('A' + letters % 26);
        canonical[folder + folder_name_length] = '\0';
        uint16_t ax = 0x3900;
        if (dos(ax, 0, 0, offset_of(canonical))) return true;
        // Access denied is a name taken; anything else a failure.
        if (ax != 0x05 || attempt == folder_tries) {
            *reason = ax;
            return false;
        }
    }
}

// Whether the old list that find-first showed may be proved unchanged by its
// entry: DOS dates a file in 2-second steps, so a write during the comparison
// changes the date only if the list was dated at least one step before the
// comparison began, by the file system's clock. That clock is read off a
// folder of the run's own, made and removed for the moment; the old list's
// entry is then taken again, after it.
bool old_list_dated_before_now(const char* name) {
    char probe[128];
    size_t folder = 0;
    platform::error ignored = 0;  // what cannot be proved is only replaced
    if (!canonical_folder(name, probe, &folder, &ignored)) return false;
    hold_break();
    bool made = make_own_folder(probe, folder, &ignored);
    uint32_t now = 0;
    bool dated = made && folder_seconds(probe, &now);
    if (made) remove_folder(probe, folder + folder_name_length, &ignored);
    release_break();
    if (!dated || !find_entry(name, search_files, &old_list_entry, &ignored)) return false;
    // What the entry shows now is what the comparison is held to (a file
    // emptied meanwhile simply compares different).
    uint32_t written = seconds_of(old_list_entry.date, old_list_entry.time);
    return written != 0 && written + 2 <= now;
}

bool kind_of(uint16_t handle, platform::file_kind* kind, platform::error* reason) {
    uint16_t word = 0;
    uint16_t failure = 0;
    if (!dos_device_information(handle, &word, &failure)) {
        *reason = failure;
        return false;
    }
    *kind =
        (word & 0x80) != 0 ? platform::file_kind::character_device : platform::file_kind::disk_file;
    return true;
}

size_t length_of(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void restore_vectors() {
    set_vector(0x24, saved_int24);
    set_vector(0x23, saved_int23);
}

// The disk fault of a test build, raised by software as DOS would raise it for
// a drive that is not ready.
bool raised_disk_fault(uint16_t* error) {
    uint16_t ax = 0x0000;
    briskel_critical_error = 0;
    asm volatile("mov $2, %%di\n\tint $0x24" : "+a"(ax) : : "di", "memory");
    // Only our own handler records the fault; without it the open goes ahead.
    if ((ax & 0xFF) != 3 || (briskel_critical_error & 0x100) == 0) return false;
    *error = error_critical;
    return true;
}

// An existing file or device opened read-only, and its kind.
bool open_existing(const char* name, platform::handle* opened, platform::file_kind* kind,
                   platform::error* reason) {
    uint16_t fault = 0;
    if (raises_disk_faults && raised_disk_fault(&fault)) {
        *reason = fault;
        return false;
    }
    // DOS refuses a directory here by itself.
    uint16_t ax = 0x3D00;
    if (!dos(ax, 0, 0, offset_of(name))) {
        *reason = ax;
        return false;
    }
    if (!kind_of(ax, kind, reason)) {
        uint16_t close_ax = 0x3E00;
        dos(close_ax, ax);  // the open has failed already; its reason is the one to report
        return false;
    }
    *opened = ax;
    return true;
}

}  // namespace

namespace platform {

void start(int, char**) {
    phase_at_start = timer_phase();
    saved_int23 = get_vector(0x23);
    saved_int24 = get_vector(0x24);
    set_vector(0x23, vector{offset_of(briskel_int23_entry), our_segment()});
    set_vector(0x24, vector{offset_of(briskel_int24_entry), our_segment()});
}

bool command_line_piece(int index, const unsigned char** bytes, size_t* length) {
    if (index != 0) return false;
    size_t count = __psp[0x80];
    if (count > 127) count = 127;
    *bytes = __psp + 0x81;
    *length = count;
    return true;
}

bool open_standard_output(handle* h, file_kind* kind, error* reason) {
    *h = 1;
    return kind_of(1, kind, reason);
}

bool open_for_reading(const char* name, handle* opened, file_kind* kind, error* reason) {
    if (!open_existing(name, opened, kind, reason)) return false;
    // A device as an input would be read for ever (DOSBox's NUL) or wait for
    // a keyboard or a line (CON, AUX): refused at once.
    if (*kind == file_kind::character_device) {
        close(*opened, reason);  // the open has failed already; its reason is the one to report
        *reason = error_device_as_input;
        return false;
    }
    remember_name(name);
    return true;
}

name_holds look_at_list_name(const char* name, handle* old_list, file_kind* kind,
                             replaced_because* why, error* reason) {
    *why = replaced_because::unprovable;
    // DOS cannot tell which file a handle is: standard output is not compared.
    canonical_name canonical{};
    if (truename(name, canonical.text) && names_read.holds(canonical)) return name_holds::an_input;
    // A name is opened only when find-first shows a file with bytes in it, or
    // no file at all (a device): DOSBox maps an open to a blocking host open,
    // which a FIFO planted in its place would hold for ever. An empty file is
    // replaced as if there were none.
    *kind = file_kind::disk_file;
    error not_found = 0;
    bool found = find_entry(name, search_files, &old_list_entry, &not_found);
    // One whose entry cannot prove it unchanged through the comparison too.
    if (found && (old_list_entry.attributes & (attribute_folder | attribute_device)) == 0 &&
        (old_list_entry.size == 0 || !old_list_dated_before_now(name)))
        return name_holds::replaced_unread;
    // Only a device is written under its own name; what the name holds is
    // asked of an open for reading, which changes nothing.
    if (!open_existing(name, old_list, kind, reason))
        return *reason == 0x02 ? name_holds::no_list : name_holds::failed;
    // An old list: kept open, to be left alone if it holds the very bytes the
    // run makes.
    if (*kind == file_kind::disk_file && found) return name_holds::old_list;
    if (!close(*old_list, reason)) return name_holds::failed;
    if (*kind != file_kind::disk_file) return name_holds::device;
    // A file that find-first did not show cannot be shown unchanged: replaced.
    return name_holds::replaced_unread;
}

bool open_looked_at(const char* name, handle* opened, error* reason) {
    uint16_t ax = 0x3C00;
    if (!dos(ax, 0, 0, offset_of(name))) {
        *reason = ax;
        return false;
    }
    *opened = ax;
    return true;
}

bool looked_at_writable(const char*, error*) { return true; }

bool old_list_unchanged(handle, const char* name, bool* unchanged, error* reason) {
    // DOS knows no file identity: the name's entry is what it was at the open,
    // to the two seconds that DOS times keep.
    found_entry now{};
    error failure = 0;
    bool found = find_entry(name, search_files, &now, &failure);
    *unchanged = found && now.time == old_list_entry.time && now.date == old_list_entry.date &&
                 now.size == old_list_entry.size && now.attributes == old_list_entry.attributes;
    *reason = failure;
    // A name that is gone (02h, 12h: no more files) is only not unchanged.
    return found || failure == 0x02 || failure == 0x12;
}

bool new_file_possible(const char* name, error* reason) {
    // The run's own folder is made in the final name's folder: that must be
    // one (its path ends before the last backslash; "C:\" is the root).
    char folder[128];
    size_t end = 0;
    if (!canonical_folder(name, folder, &end, reason)) return false;
    if (end <= 3) return true;
    folder[end - 1] = '\0';
    return names_a_folder(folder);
}

bool create_new_file(const char* name, handle* created, error* reason) {
    char* p = new_file.name;
    size_t folder = 0;
    if (!canonical_folder(name, p, &folder, reason)) return false;
    // From the folder's create to the file's, the two go together.
    hold_break();
    if (!make_own_folder(p, folder, reason)) {
        release_break();
        return false;
    }
    test_build_presses_break(test_moment::after_folder);  // between the folder and the file
    new_file.folder_end = static_cast<uint8_t>(folder + folder_name_length);
    // The file system's "now", for the leftovers' ages; none leaves them all.
    uint32_t now = 0;
    bool dated = folder_seconds(p, &now);
    __builtin_memcpy(p + folder + folder_name_length, "\\L", 3);
    uint16_t ax = 0x3C00;
    if (!dos(ax, 0, 0, offset_of(p))) {
        *reason = ax;
        error ignored = 0;  // the create has failed already; its reason is the one to report
        remove_folder(p, new_file.folder_end, &ignored);
        release_break();
        return false;
    }
    new_file.handle = ax;
    new_file.exists = true;
    new_file.old_list_gone = false;
    *created = ax;
    release_break();
    if (dated) remove_leftover_folders(p, folder, now);
    return true;
}

bool names_a_folder(const char* name) {
    uint16_t attributes = 0;
    return attributes_of(name, &attributes) && (attributes & attribute_folder) != 0;
}

bool finish_new_file(error* reason) {
    // DOS writes a file's buffers and its directory entry out at its close.
    uint16_t h = new_file.handle;
    new_file.handle = 0;
    return close(h, reason);
}

bool put_in_place(const char* name, error* reason) {
    // From the delete of the old list on, the new file holds the only whole
    // list: a failure finishes this step instead of removing it, and Ctrl-Break
    // waits for its end.
    final_name = name;
    hold_break();
    if (!move_new_file(name, reason)) return false;
    new_file.exists = false;
    new_file.old_list_gone = false;
    if (!remove_folder(new_file.name, new_file.folder_end, reason)) return false;
    release_break();
    return true;
}

bool discard_new_file(discard_step* failed_step, error* reason) {
    // The run ends once this is done: a Ctrl-Break from here on changes nothing.
    hold_break();
    test_build_presses_break(test_moment::in_clean_up);  // again, while the run clears up
    if (!new_file.exists) return true;
    if (new_file.old_list_gone) {
        if (!move_new_file(final_name, reason)) {
            *failed_step = discard_step::put_in_place;
            return false;
        }
        new_file.exists = false;
        new_file.old_list_gone = false;
        if (remove_folder(new_file.name, new_file.folder_end, reason)) return true;
        *failed_step = discard_step::remove;
        return false;
    }
    uint16_t h = new_file.handle;
    new_file.handle = 0;
    first_failure failure{failed_step, reason};
    if (h != 0) {
        // Cut to nothing first (a write of no bytes at position 0), and closed
        // before it is deleted: deleting a file that is still open can damage
        // the disk.
        uint16_t ax = 0x4200;
        bool emptied = dos(ax, h);
        if (emptied) {
            ax = 0x4000;
            emptied = dos(ax, h);
        }
        if (!emptied) failure.note(discard_step::empty, ax);
        ax = 0x3E00;
        if (!dos(ax, h)) failure.note(discard_step::close, ax);
    }
    error removal = 0;
    bool removed = dos_delete(new_file.name, &removal) &&
                   remove_folder(new_file.name, new_file.folder_end, &removal);
    new_file.exists = false;
    if (!removed) failure.note(discard_step::remove, removal);
    return failure.none;
}

const char* new_file_name() { return new_file.name; }

bool read(handle h, unsigned char* buffer, size_t capacity, size_t* got, error* reason) {
    test_build_presses_break(test_moment::read);
    uint16_t ax = 0x3F00;
    if (!dos(ax, static_cast<uint16_t>(h), static_cast<uint16_t>(capacity), offset_of(buffer))) {
        *reason = ax;
        return false;
    }
    *got = ax;
    return true;
}

bool write(handle h, const unsigned char* bytes, size_t length, error* reason) {
    uint16_t ax = 0x4000;
    if (!dos(ax, static_cast<uint16_t>(h), static_cast<uint16_t>(length), offset_of(bytes))) {
        *reason = ax;
        return false;
    }
    if (ax == length) return true;
    // A device may take less; a disk file that does is full.
    uint16_t word = 0;
    uint16_t failure = 0;
    if (!dos_device_information(static_cast<uint16_t>(h), &word, &failure)) {
        *reason = failure;
        return false;
    }
    if ((word & 0x80) != 0) return true;
    *reason = error_disk_full;
    return false;
}

bool close(handle h, error* reason) {
    uint16_t ax = 0x3E00;
    if (!dos(ax, static_cast<uint16_t>(h))) {
        *reason = ax;
        return false;
    }
    return true;
}

void write_standard_error(const char* bytes, size_t length) {
    // The failure line is the run's last word; if even standard error refuses
    // it, exit code 1 still tells the host.
    error ignored = 0;
    static const unsigned char line_end[2] = {'\r', '\n'};
    if (write(2, reinterpret_cast<const unsigned char*>(bytes), length, &ignored))
        write(2, line_end, 2, &ignored);
}

void describe_error(error reason, char* text, size_t capacity) {
    // Each entry is its error code and its words. The codes 13h-1Fh are the
    // int 24h faults 0-12, which DOS reports as 13h plus the fault.
    // clang-format off
    static const char entries[] =
        "\x01" "invalid function\0"     "\x02" "file not found\0"
        "\x03" "path not found\0"       "\x04" "too many open files\0"
        "\x05" "access denied\0"        "\x06" "invalid handle\0"
        "\x08" "not enough memory\0"    "\x0F" "invalid drive\0"
        "\x13" "disk is write-protected\0" "\x14" "unknown unit\0"
        "\x15" "drive not ready\0"      "\x16" "unknown command\0"
        "\x17" "data error (CRC)\0"     "\x18" "bad request\0"
        "\x19" "seek error\0"           "\x1A" "unknown media type\0"
        "\x1B" "sector not found\0"     "\x1C" "printer out of paper\0"
        "\x1D" "write fault\0"          "\x1E" "read fault\0"
        "\x1F" "general failure\0"      "\x20" "sharing violation\0"
        "\x21" "lock violation\0"       "\x27" "disk full\0"
        "\x50" "file exists\0"          "\x53" "critical error\0"
        "\xF0" "it is a device, not a file\0";
    // clang-format on
    static_assert(
        error_disk_full == 0x27 && error_critical == 0x53 && error_device_as_input == 0xF0,
        "the codes of the entries");
    uint16_t code = briskel_critical_error;
    if (reason == error_critical && (code & 0x100) != 0 && (code & 0xFF) <= 12)
        reason = 0x13 + (code & 0xFF);
    const char* words = "DOS error";
    for (const char* entry = entries; entry < entries + sizeof entries - 1;
         entry += length_of(entry) + 1)
        if (static_cast<unsigned char>(entry[0]) == reason) words = entry + 1;
    size_t n = length_of(words);
    if (n >= capacity) n = capacity - 1;
    memcpy(text, words, n);
    text[n] = '\0';
}

void exit_process(int code) {
    restore_vectors();
    uint16_t ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}

}  // namespace platform
