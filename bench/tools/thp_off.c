/* thp_off PROGRAM [ARG...]: runs PROGRAM with transparent huge pages disabled
   for it and its children, whatever it asks with madvise. */
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: thp_off PROGRAM [ARG...]\n");
        return 2;
    }
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        perror("thp_off: prctl(PR_SET_THP_DISABLE)");
        return 2;
    }
    execvp(argv[1], argv + 1);
    perror("thp_off: exec");
    return 127;
}
