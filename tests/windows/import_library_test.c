/* A small driver in C linked against inkband.lib, the import library made for
 * MSVC from inkband.def: every one of the ten exports is called through it,
 * so a name missing from the import library fails the link, and a job of one
 * short page must give a stream. Exit status 0 when all is as expected; the
 * first unexpected result is printed. */
#include <inkband/output.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(const char *call, unsigned got, unsigned want) {
    if (got != want && failures++ == 0) {
        printf("%s returned 0x%04X, expected 0x%04X\n", call, got, want);
    }
}

/* The bytes of the segment list in an out slot. */
static unsigned long listed_bytes(uint64_t out) {
    const SegmentList *list = (const SegmentList *)(uintptr_t)out;
    unsigned long bytes = 0;
    int i;
    if (list == NULL) return 0;
    for (i = 0; i < list->count; ++i) bytes += list->segments[i].length;
    return bytes;
}

int main(void) {
    uint64_t job = 0, out = 0;
    JobInfo info;
    SetupBlock setup;
    RasterLine line;
    uint8_t ink[2] = {0xFF, 0xF0};
    unsigned long bytes = 0;
    int plane;

    memset(&info, 0, sizeof info);
    memset(&setup, 0, sizeof setup);
    memset(&line, 0, sizeof line);
    setup.inkRowCode = 20; /* four planes of 1 bit */
    setup.inkColumnCode = 0;
    setup.bandSelect = 300; /* bands of 8 lines */
    for (plane = 0; plane < 4; ++plane) {
        line.planeLines[plane].data = ink;
        line.planeLines[plane].pixelCount = 12;
    }

    expect("OutputInit", OutputInit(), ResultUnsupported);
    expect("OutputOpen", OutputOpen(&job), ResultOpened);
    expect("OutputInitTwo", OutputInitTwo(&job, &info, OUTPUT_INIT_CHECK), ResultOk);
    expect("OutputInitPart", OutputInitPart(&job, &setup), ResultOk);
    expect("OutputProduceTwo", OutputProduceTwo(&job, &line, &out), ResultOk);
    bytes += listed_bytes(out);
    expect("OutputComplete", OutputComplete(&job), ResultOk);
    expect("OutputProduce", OutputProduce(&job), ResultOk);
    expect("OutputComplete", OutputComplete(&job), ResultOk);
    /* A normal job has no form feeds. */
    expect("OutputFormFeed", OutputFormFeed(&job, &out, 64), ResultRefused);
    expect("OutputFlush", OutputFlush(&job, &out), ResultOk);
    bytes += listed_bytes(out);
    expect("OutputComplete", OutputComplete(&job), ResultOk);
    OutputClose(&job);
    if (job != 0 && failures++ == 0) printf("OutputClose left the job slot set\n");
    if (bytes == 0 && failures++ == 0) printf("the page gave no bytes\n");

    if (failures == 0) printf("one page, %lu bytes, through inkband.lib\n", bytes);
    return failures == 0 ? 0 : 1;
}
