/* The public header used from C: it compiles as C11 with its layout checks,
 * and a job opens and closes through it. */
#include <inkband/output.h>
#include <stdio.h>

int main(void) {
    uint64_t job = 0;
    JobInfo info = {0};
    if (OutputOpen(&job) != ResultOpened || job == 0) return 1;
    if (OutputInitTwo(&job, &info, OUTPUT_INIT_CHECK) != ResultOk) return 2;
    if (!OUTPUT_FAILED(OutputInit())) return 3;
    OutputClose(&job);
    if (job != 0) return 4;
    puts("public header usable from C");
    return 0;
}
