// A program that keeps a file open as fopen does (sharing reading and writing,
// not deleting), as a backup program, a virus scanner or a host may, until the
// stop file appears.
//   hold_open FILE STOPFILE   prints "held" once the file is open
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (f == nullptr) return 1;
    printf("held\n");
    fflush(stdout);
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(10);
    fclose(f);
    return 0;
}
