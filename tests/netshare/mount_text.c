/* mount(2) with its options as text, which busybox's mount does not pass on
 * for NFS (nosharecache, vers=4.2) and the kernel's clients read themselves. */
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: mount_text TYPE SOURCE TARGET OPTIONS\n");
        return 2;
    }
    if (mount(argv[2], argv[3], argv[1], 0, argv[4]) != 0) {
        perror(argv[3]);
        return 1;
    }
    return 0;
}
