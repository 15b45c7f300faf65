// app-update-exchange A B: swaps the two paths in one atomic step (renameat2 RENAME_EXCHANGE), so that
// neither ever goes missing. Exit 0 when swapped, 1 when the system refuses (the install script then
// falls back to two renames), 64 on wrong use.
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: app-update-exchange A B\n");
        return 64;
    }
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        perror("app-update-exchange");
        return 1;
    }
    return 0;
}
