// A host's reader under Wine: opens the list again and again as fopen does
// (sharing reading and writing, not deleting), reads it whole, and counts the
// reads that found one of the whole lists WHOLE100.DAT or WHOLE50.DAT, until
// the stop file appears. An open refused for a moment is counted apart: right
// after a replacement, until the writer lets go of the new list (a rename needs
// it open for deleting), Windows refuses a reader that does not share deleting.
//   list_reader LIST STOPFILE   prints "whole N", "other N" and "unopened N"
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

namespace {

bool read_all(const char* name, std::string* bytes) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) return false;
    bytes->clear();
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes->append(block, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string whole[2];
    bool known[2] = {read_all("WHOLE100.DAT", &whole[0]), read_all("WHOLE50.DAT", &whole[1])};
    long whole_reads = 0;
    long other_reads = 0;
    long unopened_reads = 0;
    std::string seen;
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        bool found = read_all(argv[1], &seen);
        if (found && ((known[0] && seen == whole[0]) || (known[1] && seen == whole[1])))
            ++whole_reads;
        else if (found)
            ++other_reads;
        else
            ++unopened_reads;
    }
    printf("whole %ld\nother %ld\nunopened %ld\n", whole_reads, other_reads, unopened_reads);
    return 0;
}
