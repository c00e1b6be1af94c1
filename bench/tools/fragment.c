/* fragment MEGABYTES: leaves physical memory fragmented the way a long-running
   machine has it. It touches MEGABYTES of small pages, gives them all back
   but one in every 2 MiB, and holds those until its standard input closes, so
   a huge page fault must first compact memory. Prints "ready" when done. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fragment MEGABYTES\n");
        return 2;
    }
    const size_t mb = strtoull(argv[1], NULL, 10);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t block = 2u << 20;
    const size_t size = mb << 20;
    /* All of it at once: pages given back early would only be handed out
       again to the rest, spoiling fewer frames. */
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    char* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        perror("fragment: mmap");
        return 1;
    }
    for (size_t i = 0; i < size; i += page)
        p[i] = 1;
    /* Keep one page in the middle of each 2 MiB run; it sits wherever the
       kernel put it, so each held page spoils some huge-page frame. */
    size_t held = 0;
    for (size_t b = 0; b + block <= size; b += block) {
        const size_t keep = b + block / 2;
        madvise(p + b, keep - b, MADV_DONTNEED);
        madvise(p + keep + page, b + block - keep - page, MADV_DONTNEED);
        held += page;
    }
    printf("ready %zu KiB held\n", held >> 10);
    fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
