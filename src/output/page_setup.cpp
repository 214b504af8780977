/*
 * Sets up a page from a SetupBlock. Two of its codes pick a cell in two constant tables: one gives
 * the ink layout (0 unsupported, 1 four planes, 2 six planes), the other each plane's bits per
 * pixel. FullSetup allocates each plane's band head and carry buffer, writes the empty band block
 * into both, and sets band height and line states. A rotate-mode job keeps all of that for later
 * pages and resets only its line state. OutputInitPart chooses between the two and advances the
 * call state only on success.
 */
#include "output/page_setup.h"

#include <array>

#include "inkband/output.h"
#include "output/band_block.h"
#include "output/call_state.h"
#include "output/chain.h"
#include "output/context.h"

namespace inkband {
namespace {

constexpr int kRows = 5;
constexpr int kColumns = 13;

// Unlisted codes fall to row 0 and are read from the table rather than refused; for example, code
// 10 gives row 2.
int TableRow(int16_t inkRowCode) {
    switch (inkRowCode) {
        case 0: return 4;
        case 5: return 3;
        case 10: return 2;
        case 15: return 1;
        default: return 0;
    }
}

// As with rows, unlisted codes give column 0.
int TableColumn(int16_t inkColumnCode) {
    switch (inkColumnCode) {
        case 7: case 8: return 1;
        case 1: return 2;
        case 18: return 3;
        case 15: case 22: case 24: return 4;
        case 16: return 5;
        case 27: return 6;
        case 26: return 7;
        case 28: return 8;
        case 29: return 9;
        case 31: case 32: return 10;
        case 36: return 11;
        case 37: return 12;
        default: return 0;
    }
}

constexpr std::array<std::array<uint8_t, kColumns>, kRows> kInkLayoutTable{{
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 2, 2, 0, 2, 2, 2, 2, 0, 2},
    {2, 2, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 2, 0, 0, 0, 0, 2, 2, 0, 0, 2, 0, 0},
}};

using Depths = std::array<uint8_t, kMaxPlanes>;
constexpr Depths kNone{0, 0, 0, 0, 0, 0};
constexpr Depths kOne4{1, 1, 1, 1, 0, 0};
constexpr Depths kTwo4{2, 2, 2, 2, 0, 0};
constexpr Depths kTwo6{2, 2, 2, 2, 2, 2};
constexpr Depths kMixed6{4, 4, 2, 2, 4, 4};

// kMixed6 gives planes 0, 1, 4 and 5 four bits each, and planes 2 and 3 two bits each.
constexpr std::array<std::array<Depths, kColumns>, kRows> kPlaneDepthTable{{
    {kOne4, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kOne4, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {kTwo4, kTwo4, kTwo4, kTwo4, kTwo6, kTwo6, kNone, kTwo6, kTwo6, kTwo6, kTwo6, kNone, kTwo6},
    {kTwo6, kTwo6, kTwo4, kNone, kMixed6, kTwo6, kTwo6, kMixed6, kTwo6, kMixed6, kMixed6, kMixed6,
     kMixed6},
    {kNone, kTwo6, kNone, kNone, kNone, kNone, kMixed6, kMixed6, kNone, kNone, kMixed6, kNone, kNone},
}};

// Every supported cell gives a depth of 1, 2 or 4 bits to each plane its
// layout uses.
constexpr bool TablesAgree() {
    // Only the planes a layout uses are checked, so a four-plane cell may leave entries 4 and 5 at
    // 0.
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int layout = kInkLayoutTable[r][c];
            if (layout == 0) continue;
            const int planes = layout == 1 ? 4 : 6;
            for (int i = 0; i < planes; ++i) {
                const int b = kPlaneDepthTable[r][c][i];
                if (b != 1 && b != 2 && b != 4) return false;
            }
        }
    }
    return true;
}
static_assert(TablesAgree());

// A bandSelect of exactly this value gives 8-line bands, as rotate mode does.
constexpr int16_t kEightLineBandSelect = 300;

// 1 bit gives 3 (8 pixels a byte) and 4 bits give 1 (2 pixels). Any other value, 2 or 0 included,
// gives 2 (4 pixels).
int16_t PixelShift(int16_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return 3;
        case 4: return 1;
        default: return 2;
    }
}

void ResetLineStates(OutputContext &ctx) {
    for (PlaneBand &plane : ctx.planes) plane.previous = plane.current = kPageStartLineState;
}

uint16_t FullSetup(OutputContext &ctx, const SetupBlock &setup) {
    // With ringDepth 1, ChunkAt always answers the head.
    ctx.ringDepth = 1;
    ctx.inkLayout = LookupInkLayout(setup.inkRowCode, setup.inkColumnCode, setup.fourInkFlag);
    if (ctx.inkLayout == 0) return ResultInvalid;

    // Buffers left over from an earlier page are never reused by a full set-up.
    ReleasePlaneBuffers(ctx);
    ctx.planeCount = ctx.inkLayout == 1 ? 4 : 6;
    ctx.keyPlane = kKeyPlane;
    for (int i = 0; i < ctx.planeCount; ++i) {
        PlaneBand &plane = ctx.planes[i];
        if (!AllocateHead(plane.band, kBandChunkSize) || !AllocateHead(ctx.carry[i], kBandChunkSize)) {
            // Nothing of a failed set-up stays allocated, and no plane counts
            // as set up, so no later call can reach a missing buffer.
            ReleasePlaneBuffers(ctx);
            // planeCount 0 keeps every later per-plane loop away from the freed heads.
            ctx.planeCount = 0;
            return ResultNoMemory;
        }
        // Both start as a block with length 0, the cursor just behind the 5-byte header.
        WriteEmptyBlock(plane.band);
        WriteEmptyBlock(ctx.carry[i]);
        plane.previous = plane.current = kPageStartLineState;
        plane.pixelShift = PixelShift(LookupPlaneDepth(setup.inkRowCode, setup.inkColumnCode, i));
        // Saves the band head's used as 5, the header. Carry buffers keep base and cursor between
        // calls, so they are not recorded.
        RecordChainUse(plane.band);
    }
    // For example, rotateFlag 1 gives 8 lines, bandSelect 300 gives 8, and anything else gives 16.
    ctx.bandHeight = (setup.rotateFlag == 1 || setup.bandSelect == kEightLineBandSelect) ? 8 : 16;
    ctx.lastAction = kActionSameBand;
    ctx.completionDue = false;
    ctx.headerSent = 0;
    ctx.colourSet = 0;
    ctx.pendingSkip = 0;
    // Setting rotateMode here makes every later OutputInitPart of the job take RotateSetup.
    ctx.rotateMode = setup.rotateFlag == 1 ? 1 : 0;
    return ResultOk;
}

// A later page of a rotate-mode job keeps the first page's set-up and buffers.
void RotateSetup(OutputContext &ctx) {
    // Band buffers, band height, plane layout, headerSent and colourSet carry over; only line
    // positions, the pending skip and the completion flag restart.
    ResetLineStates(ctx);
    ctx.pendingSkip = 0;
    ctx.lastAction = kActionSameBand;
    ctx.completionDue = false;
}

}  // namespace

int16_t LookupInkLayout(int16_t inkRowCode, int16_t inkColumnCode, int16_t fourInkFlag) {
    const int row = TableRow(inkRowCode);
    const int column = TableColumn(inkColumnCode);
    // Row 3, column 0 with the flag set gives layout 1 instead of the table's 2; the planes then
    // take the first four depths of kTwo6. For example, inkRowCode 5, an unlisted column code and
    // fourInkFlag 1 give 1.
    if (row == 3 && column == 0 && fourInkFlag != 0) return 1;
    return kInkLayoutTable[row][column];
}

int16_t LookupPlaneDepth(int16_t inkRowCode, int16_t inkColumnCode, int plane) {
    // Out-of-range planes answer 0 rather than indexing past the six entries.
    if (plane < 0 || plane >= kMaxPlanes) return 0;
    return kPlaneDepthTable[TableRow(inkRowCode)][TableColumn(inkColumnCode)][plane];
}

}  // namespace inkband

using namespace inkband;

// The call state is checked before setup is looked at, so an out-of-order call is refused even
// without one. ApplyCall runs only after the set-up succeeds, so a failed set-up leaves the state
// as it was and can be retried.
extern "C" INKBAND_API uint16_t OutputInitPart(uint64_t *jobSlot, const SetupBlock *setup) {
    OutputContext *ctx = ContextFromSlot(jobSlot);
    if (ctx == nullptr) return ResultRefused;
    if (CheckCall(&ctx->callStateHandle, kOpInitPart) < 0) return ResultRefused;
    if (setup == nullptr) return ResultInvalid;

    if (ctx->rotateMode == 1) {
        RotateSetup(*ctx);
    } else {
        const uint16_t result = FullSetup(*ctx, *setup);
        if (result != ResultOk) return result;
    }
    return ApplyCall(&ctx->callStateHandle, kOpInitPart) < 0 ? ResultRefused : ResultOk;
}
