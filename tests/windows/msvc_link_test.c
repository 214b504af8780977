/* Built with clang for the MSVC target and linked by lld-link, the linker
 * that works as Microsoft's does, against inkband.lib alone (no C runtime):
 * shows that the import library serves MSVC-style links. Every one of the ten
 * exports is called through it (the job-less calls give their no-job codes);
 * the exit status is 0, or the number of the first check that failed. */
#include <inkband/output.h>

#ifdef _WIN32
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
#endif

/* Static, so zero-filled without a call to memset. */
static JobInfo info;
static SetupBlock setup;
static RasterLine line;

static unsigned Run(void) {
    uint64_t job = 0, out = 0;
    if (OutputInit() != ResultUnsupported) return 1;
    if (OutputInitPart(NULL, &setup) != ResultRefused) return 2;
    if (OutputProduce(NULL) != ResultNoMemory) return 3;
    if (OutputProduceTwo(NULL, &line, &out) != ResultNoMemory) return 4;
    if (OutputComplete(NULL) != ResultNoMemory) return 5;
    if (OutputFlush(NULL, &out) != ResultNoMemory) return 6;
    if (OutputFormFeed(NULL, &out, 64) != ResultNoMemory) return 7;
    if (OutputOpen(&job) != ResultOpened || job == 0) return 8;
    if (OutputInitTwo(&job, &info, OUTPUT_INIT_CHECK) != ResultOk) return 9;
    OutputClose(&job);
    if (job != 0) return 10;
    return 0;
}

#ifdef _WIN32
void Start(void) { ExitProcess(Run()); }
#else
int main(void) { return (int)Run(); }
#endif
