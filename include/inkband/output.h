/*
 * inkband — output stage of an ink-jet printer driver.
 *
 * This is the only header a driver needs. The library takes halftoned raster
 * lines (4 planes C, M, Y, K or 6 planes C, M, Y, K, c, m; 1, 2 or 4 bits per
 * pixel) and turns them into the printer's command stream, handed back as a
 * list of byte segments that point into the library's own buffers.
 *
 * A job, in the normal mode:
 *
 *     uint64_t job = 0, out = 0;
 *     OutputOpen(&job);                        // ResultOpened
 *     OutputInitTwo(&job, &jobInfo, 224);      // once per job
 *     for each page:
 *         OutputInitPart(&job, &setup);        // opens the page
 *         for each raster line, top to bottom:
 *             OutputProduceTwo(&job, &line, &out);
 *             send the segments of (SegmentList *)out, in order;
 *             OutputComplete(&job);
 *         OutputFlush(&job, &out);             // ends the page
 *         send the segments; OutputComplete(&job);
 *     OutputClose(&job);
 *
 * In rotate mode (JobInfo.modeFlag 1 and SetupBlock.rotateFlag 1) every page
 * ends with OutputFormFeed instead, and the job with one OutputFlush.
 *
 * Every export but OutputClose returns a 16-bit result code; read as a signed
 * 16-bit number, a negative code is a failure (see OUTPUT_FAILED). A failed
 * call changes nothing the caller can see, unless its description says so.
 *
 * Calls on one job must come one at a time; different jobs share nothing and
 * may run on different threads.
 */
#ifndef INKBAND_OUTPUT_H
#define INKBAND_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(INKBAND_STATIC)
#  define INKBAND_API
#elif defined(_WIN32)
#  if defined(INKBAND_BUILDING)
#    define INKBAND_API __declspec(dllexport)
#  else
#    define INKBAND_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define INKBAND_API __attribute__((visibility("default")))
#else
#  define INKBAND_API
#endif

/* ---------------------------------------------------------------- results */

/* Result codes, as the 16-bit values the exports return. */
enum OutputResult {
    ResultOk          = 0x0000, /* the call did its work */
    ResultOpened      = 0x0106, /* OutputOpen: the job was created */
    ResultOpenFailed  = 0x8106, /* OutputOpen: null slot, or out of memory */
    ResultRefused     = 0xFF00, /* the call is not allowed now (call order) */
    ResultUnsupported = 0xFF80, /* OutputInit always; OutputInitTwo with a wrong check value */
    ResultNoMemory    = 0xFF94, /* no job in the slot, or out of memory */
    ResultInvalid     = 0xFF6C  /* set-up, raster line or record rejected */
};

/* A producing call reserves all the room its output needs before it changes
 * anything. Should its output ever outgrow that room (a fault of the library,
 * not of the caller), the call answers ResultNoMemory instead of handing out a
 * stream with bytes missing; the page is then unusable: close the job. */

/* True when a result code reports a failure (negative as a signed 16-bit number). */
#define OUTPUT_FAILED(code) ((int16_t)(uint16_t)(code) < 0)

/* The value OutputInitTwo expects as its third argument. */
#define OUTPUT_INIT_CHECK 224

/* ---------------------------------------------------------------- records */

/* Read by OutputInitTwo. Only modeFlag is read: 1 selects a rotate-mode job
 * (pages end with OutputFormFeed), any other value the normal mode. */
typedef struct JobInfo {
    uint8_t reserved0[26];
    int16_t modeFlag; /* offset 26 */
} JobInfo;

/* Read by OutputInitPart for a page. Only the named fields are read.
 *
 * Ink set-up: inkRowCode and inkColumnCode choose the planes and their bits
 * per pixel. "other" is any code not named in the heads; "-" is refused with
 * ResultInvalid.
 *
 *   inkColumnCode:   other 7,8  1   18  15,22,24 16  27  26  28  29  31,32 36  37
 *   inkRowCode 15     4x1   -   -   -     -      -   -   -   -   -    -    -   -
 *              other  4x1   -   -   -     -      -   -   -   -   -    -    -   -
 *              10     4x2  4x2 4x2 4x2   6x2    6x2  -  6x2 6x2 6x2  6x2   -  6x2
 *              5      6x2* 6x2 4x2  -    6xM    6x2 6x2 6xM 6x2 6xM  6xM  6xM 6xM
 *              0       -   6x2  -   -     -      -  6xM 6xM  -   -   6xM   -   -
 *
 *   4x1  four planes C M Y K, 1 bit per pixel
 *   4x2  four planes C M Y K, 2 bits
 *   6x2  six planes C M Y K c m, 2 bits
 *   6xM  six planes: C and M 4 bits, Y and K 2 bits, c and m 4 bits
 *   *    with fourInkFlag non-zero: 4x2 (the only cell that reads fourInkFlag)
 *
 * A plane row of 1, 2 or 4 bits per pixel holds 8, 4 or 2 pixels per byte.
 *
 * Bands: bandSelect 300 gives bands of 8 raster lines, any other value bands
 * of 16. rotateFlag 1 selects rotate mode, meant for rotate-mode jobs
 * (JobInfo.modeFlag 1), whose pages end with OutputFormFeed: bands of 8
 * lines whatever bandSelect says, and the first page's set-up holds for the
 * rest of the job (later set-up blocks are not read). Any other rotateFlag:
 * the normal mode.
 */
typedef struct SetupBlock {
    uint8_t reserved0[2];
    int16_t inkColumnCode; /* offset 2: column of the ink tables */
    uint8_t reserved4[18];
    int16_t bandSelect;    /* offset 22: 300 selects bands of 8 lines, else 16 */
    uint8_t reserved24[2];
    int16_t rotateFlag;    /* offset 26: 1 selects rotate mode (and bands of 8 lines) */
    uint8_t reserved28[66];
    int16_t inkRowCode;    /* offset 94: row of the ink tables */
    uint8_t reserved96[12];
    int16_t fourInkFlag;   /* offset 108: non-zero asks for four inks where the tables allow */
} SetupBlock;

/* One plane of a raster line. */
typedef struct PlaneLine {
    const uint8_t *data;   /* offset 0: packed pixels, first pixel in the most significant
                              bits; null means no ink on this line */
    int16_t pixelCount;    /* offset 8: pixels in the row, 0 to 32767 */
    int16_t leftMargin;    /* offset 10: pixels at the start not searched for ink */
    int16_t rightMargin;   /* offset 12: pixels at the end not searched for ink */
    uint8_t reserved14[2];
} PlaneLine;

/* A raster line: every plane of one row of the page, in plane order
 * C, M, Y, K, c, m (only the first 4 are read for a four-plane page). */
typedef struct RasterLine {
    int32_t row;           /* offset 0: raster row of the page, 0 at the top */
    uint8_t reserved4[4];
    PlaneLine planeLines[6]; /* offset 8 */
} RasterLine;

/* One run of output bytes, inside the library's buffers. */
typedef struct Segment {
    const uint8_t *data;   /* offset 0 */
    uint16_t length;       /* offset 8: bytes in the run */
    uint8_t reserved10[6];
} Segment;

/* The list a producing call hands out through its out slot. The bytes of
 * segments[0 .. count-1], in order, go to the printer; they stay valid until
 * the next OutputComplete. */
typedef struct SegmentList {
    int16_t count;         /* offset 0 */
    uint8_t reserved2[6];
    Segment *segments;     /* offset 8: first entry */
    Segment *items;        /* offset 16: the same array; the library appends through it */
} SegmentList;

/* ---------------------------------------------------------------- exports */

/* Job and out slots hold 64-bit handles; a job handle of zero means no job. */

/* Creates a job and stores its handle in *jobSlot. ResultOpened, or
 * ResultOpenFailed (null slot, out of memory) with the slot left at zero. */
INKBAND_API uint16_t OutputOpen(uint64_t *jobSlot);

/* Not supported: always ResultUnsupported. */
INKBAND_API uint16_t OutputInit(void);

/* Initialises the job once; check must be OUTPUT_INIT_CHECK (224). */
INKBAND_API uint16_t OutputInitTwo(uint64_t *jobSlot, const JobInfo *jobInfo, uint16_t check);

/* Opens a page: chooses the ink layout, bit depths and band height. */
INKBAND_API uint16_t OutputInitPart(uint64_t *jobSlot, const SetupBlock *setup);

/* Advances the call state like a raster line, producing nothing. */
INKBAND_API uint16_t OutputProduce(uint64_t *jobSlot);

/* Takes one raster line; stores the SegmentList handle in *outSlot. */
INKBAND_API uint16_t OutputProduceTwo(uint64_t *jobSlot, const RasterLine *line, uint64_t *outSlot);

/* Acknowledges the last producing call once its segments have been sent. */
INKBAND_API uint16_t OutputComplete(uint64_t *jobSlot);

/* Ends a page of a normal job (in a rotate-mode job: ends the job). */
INKBAND_API uint16_t OutputFlush(uint64_t *jobSlot, uint64_t *outSlot);

/* Ends a page of a rotate-mode job; formLength is the form's length in raster lines. */
INKBAND_API uint16_t OutputFormFeed(uint64_t *jobSlot, uint64_t *outSlot, int32_t formLength);

/* Releases everything the job holds and sets *jobSlot to zero. Any state. */
INKBAND_API void OutputClose(uint64_t *jobSlot);

/* ------------------------------------------------------- layout checks */

#ifdef __cplusplus
#  define INKBAND_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define INKBAND_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

INKBAND_STATIC_ASSERT(sizeof(void *) == 8, "inkband is a 64-bit library");
INKBAND_STATIC_ASSERT(offsetof(JobInfo, modeFlag) == 26, "JobInfo.modeFlag");
INKBAND_STATIC_ASSERT(sizeof(JobInfo) == 28, "JobInfo size");
INKBAND_STATIC_ASSERT(offsetof(SetupBlock, inkColumnCode) == 2, "SetupBlock.inkColumnCode");
INKBAND_STATIC_ASSERT(offsetof(SetupBlock, bandSelect) == 22, "SetupBlock.bandSelect");
INKBAND_STATIC_ASSERT(offsetof(SetupBlock, rotateFlag) == 26, "SetupBlock.rotateFlag");
INKBAND_STATIC_ASSERT(offsetof(SetupBlock, inkRowCode) == 94, "SetupBlock.inkRowCode");
INKBAND_STATIC_ASSERT(offsetof(SetupBlock, fourInkFlag) == 108, "SetupBlock.fourInkFlag");
INKBAND_STATIC_ASSERT(sizeof(SetupBlock) == 110, "SetupBlock size");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, data) == 0, "PlaneLine.data");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, pixelCount) == 8, "PlaneLine.pixelCount");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, leftMargin) == 10, "PlaneLine.leftMargin");
INKBAND_STATIC_ASSERT(offsetof(PlaneLine, rightMargin) == 12, "PlaneLine.rightMargin");
INKBAND_STATIC_ASSERT(sizeof(PlaneLine) == 16, "PlaneLine size");
INKBAND_STATIC_ASSERT(offsetof(RasterLine, row) == 0, "RasterLine.row");
INKBAND_STATIC_ASSERT(offsetof(RasterLine, planeLines) == 8, "RasterLine.planeLines");
INKBAND_STATIC_ASSERT(sizeof(RasterLine) == 8 + 6 * 16, "RasterLine size");
INKBAND_STATIC_ASSERT(offsetof(Segment, data) == 0, "Segment.data");
INKBAND_STATIC_ASSERT(offsetof(Segment, length) == 8, "Segment.length");
INKBAND_STATIC_ASSERT(sizeof(Segment) == 16, "Segment size");
INKBAND_STATIC_ASSERT(offsetof(SegmentList, count) == 0, "SegmentList.count");
INKBAND_STATIC_ASSERT(offsetof(SegmentList, segments) == 8, "SegmentList.segments");
INKBAND_STATIC_ASSERT(offsetof(SegmentList, items) == 16, "SegmentList.items");
INKBAND_STATIC_ASSERT(sizeof(SegmentList) == 24, "SegmentList size");

#undef INKBAND_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* INKBAND_OUTPUT_H */
