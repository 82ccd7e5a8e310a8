// What the three platform files share and nothing above the seam uses: the
// table of files read, the leftovers' names and sample, the random step, and
// the budgets of the steps a platform tries again. Included by platform/*.cpp
// only; the contract is platform.h.
#ifndef BRISKEL_PLATFORM_COMMON_H
#define BRISKEL_PLATFORM_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace platform {

// What a discard of the new file reports: its first failure, the step and
// the system's reason; a later one adds nothing (the first is the one to say).
struct first_failure {
    discard_step* step;
    error* reason;
    bool none = true;
    void note(discard_step failed, error why) {
        if (!none) return;
        *step = failed;
        *reason = why;
        none = false;
    }
};

// The budgets, named once. Each try that waits pauses `pause_milliseconds`.
//   look_tries: the look at the list's name, made again when another node's
//     replacement of the list answers it for a moment (ESTALE, a vanished name);
//   new_name_tries: random names for the new file; one is taken only by a
//     planted file or, once in four billion, a leftover;
//   held_rename_tries: a rename refused while another program holds the old
//     list (about two seconds);
//   going_rename_tries: the same while the old list is going, its delete
//     pending until its reader closes it (about twenty seconds), so that the
//     new file takes the name the moment it frees;
//   server_restart_tries: an open, a read or a write that a file server
//     refuses for a moment as it restarts (about two seconds).
constexpr int look_tries = 4;
constexpr int new_name_tries = 8;
constexpr int held_rename_tries = 200;
constexpr int going_rename_tries = 2000;
constexpr int server_restart_tries = 200;
constexpr unsigned pause_milliseconds = 10;

// Every file this run has opened for reading, by the system's identity of it
// (device and inode, volume and file index, TRUENAME), kept after its close, so
// that no create writes over a file the run has read. A conference file
// replaced between passes adds one; when the table is full the newest entry
// gives way, and the files read first stay guarded.
template <typename Identity, size_t capacity, bool (*same)(const Identity&, const Identity&)>
struct files_read_table {
    Identity entries[capacity];
    size_t count;
    bool holds(const Identity& identity) const {
        for (size_t i = 0; i < count; ++i)
            if (same(entries[i], identity)) return true;
        return false;
    }
    void remember(const Identity& identity) {
        if (holds(identity)) return;
        entries[count < capacity ? count++ : capacity - 1] = identity;
    }
};

// The new file's name after its folder on POSIX and Windows: this stem, the
// process id in decimal and a random part in lower-case hexadecimal. A
// killed run leaves such a name; nothing else has that form.
constexpr char new_file_stem[] = ".briskel-";
template <typename Char>
bool is_leftover_name(const Char* name) {
    for (size_t i = 0; i + 1 < sizeof new_file_stem; ++i)
        if (name[i] != static_cast<Char>(new_file_stem[i])) return false;
    const Char* p = name + sizeof new_file_stem - 1;
    const Char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p++ != '-') return false;
    const Char* hex = p;
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) ++p;
    return p != hex && *p == '\0';
}

// The clean-up of leftovers beside a list looks at about this many names of the
// new file's form in one run: in a folder planted full of them, each name is
// looked at with the chance `leftovers_sampled_per_run` in `of_the_form`, so that
// every run's work is bounded and every leftover still goes in time. `state`
// is a random number, not 0, carried from one name to the next.
constexpr uint32_t leftovers_sampled_per_run = 256;
// One step of the platforms' random numbers (xorshift32): `state` is never 0.
inline uint32_t next_random(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}
inline bool sampled_this_run(uint32_t* state, uint32_t of_the_form) {
    if (of_the_form <= leftovers_sampled_per_run) return true;
    return next_random(state) % of_the_form < leftovers_sampled_per_run;
}

// The names of the form a hosted clean-up looks at, drawn in the folder's one
// listing: every one where there are few, else a uniform sample (reservoir
// sampling), so that a folder planted full of names costs one pass. A name
// longer than any this program makes (the stem, a process id, eight hex
// digits) is none of its leftovers. Once the sample is full, each further
// name needs a random number the system gives: the caller seeds
// `random_state` when `wants_a_seed` says so, or gives up the sample.
template <typename Char>
struct leftover_sample {
    static constexpr size_t name_room = 48;
    Char names[leftovers_sampled_per_run][name_room];
    uint32_t seen;          // names offered so far
    uint32_t random_state;  // 0 until seeded
    bool wants_a_seed() const { return seen >= leftovers_sampled_per_run && random_state == 0; }
    void offer(const Char* name) {
        size_t length = 0;
        while (name[length] != 0) ++length;
        if (length >= name_room) return;
        uint32_t slot = seen++;
        if (slot >= leftovers_sampled_per_run) {
            random_state |= 1;
            slot = next_random(&random_state) % seen;
        }
        if (slot < leftovers_sampled_per_run)
            __builtin_memcpy(names[slot], name, (length + 1) * sizeof(Char));
    }
    uint32_t drawn() const {
        return seen < leftovers_sampled_per_run ? seen : leftovers_sampled_per_run;
    }
};

}  // namespace platform

#endif
