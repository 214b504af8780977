// The tool's copy of the ink tables, the named set-ups and option handling.
#include <gtest/gtest.h>

#include <string>

#include "inkprint/core/errors.h"
#include "inkprint/core/ink_setup.h"
#include "inkprint/job/setup_choice.h"

namespace inkprint {
namespace {

// One row of the table: three codes as the printer reads them, and the layout ResolveInkCodes must
// give back.
struct CodesCase {
    InkCodes codes;
    int planes;                 // 0: refused
    // Bits in plane order; entries past planeCount are 0, and a refused case leaves all six at 0.
    std::array<int, 6> bits;
};

// Worked cases of the ink tables, including the four-ink exception.
const CodesCase kCodeCases[] = {
    {{5, 3, 0}, 6, {2, 2, 2, 2, 2, 2}},    // row 3, unlisted column
    {{5, 3, 1}, 4, {2, 2, 2, 2, 0, 0}},    // ... four inks on request
    {{5, 1, 1}, 4, {2, 2, 2, 2, 0, 0}},    // column 2 gives four inks anyway
    {{0, 27, 0}, 6, {4, 4, 2, 2, 4, 4}},   // mixed depths
    {{15, 0, 0}, 4, {1, 1, 1, 1, 0, 0}},   // the only 1-bit layouts
    {{-7, 0, 0}, 4, {1, 1, 1, 1, 0, 0}},   // any other row code is row 0
    {{15, 7, 0}, 0, {}},                   // row 1 has only column 0
    {{10, 27, 0}, 0, {}},
    {{10, 36, 0}, 0, {}},
    {{5, 18, 0}, 0, {}},
    {{0, 0, 0}, 0, {}},                    // row 4, column 0
    {{0, 7, 0}, 6, {2, 2, 2, 2, 2, 2}},
    {{0, 1, 0}, 0, {}},                    // code 1 is column 2, empty in row 4
    {{10, 8, 0}, 4, {2, 2, 2, 2, 0, 0}},
    {{10, 32, 0}, 6, {2, 2, 2, 2, 2, 2}},
    {{5, 37, 0}, 6, {4, 4, 2, 2, 4, 4}},
    {{5, 37, 1}, 6, {4, 4, 2, 2, 4, 4}},   // the flag matters only in column 0
};

TEST(InkCodes, ResolveFollowsTheTables) {
    for (const CodesCase &c : kCodeCases) {
        // The trace names all three codes, since the same row and column can resolve differently
        // with the flag set: {5,3,0} gives six planes, {5,3,1} four.
        SCOPED_TRACE("row " + std::to_string(c.codes.inkRowCode) + " column " +
                     std::to_string(c.codes.inkColumnCode) + " flag " +
                     std::to_string(c.codes.fourInkFlag));
        const auto layout = ResolveInkCodes(c.codes);
        // Refused codes give an empty result, so a planes of 0 checks that nothing resolves rather
        // than a layout with no planes.
        if (c.planes == 0) {
            EXPECT_FALSE(layout);
            continue;
        }
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->planeCount, c.planes);
        EXPECT_EQ(layout->bits, c.bits);
    }
}

TEST(InkCodes, NamedSetupsGiveTheirLayouts) {
    struct Named {
        Inks inks;
        int depth;
        std::array<int, 6> bits;  // empty: no such set-up
    };
    // Only cmyk at depths 1 and 2 and cmykcm at depths 2 and 4 are named; the other two pairs must
    // find nothing.
    const Named cases[] = {
        {Inks::kCmyk, 1, {1, 1, 1, 1, 0, 0}},   {Inks::kCmyk, 2, {2, 2, 2, 2, 0, 0}},
        {Inks::kCmyk, 4, {}},                   {Inks::kCmykcm, 1, {}},
        {Inks::kCmykcm, 2, {2, 2, 2, 2, 2, 2}}, {Inks::kCmykcm, 4, {4, 4, 2, 2, 4, 4}},
    };
    for (const Named &c : cases) {
        SCOPED_TRACE(std::string(InksName(c.inks)) + " depth " + std::to_string(c.depth));
        const auto named = FindNamedInkSetup(c.inks, c.depth);
        // bits[0] of 0 marks a pair with no set-up, which works because every accepted case here
        // has a non-zero first plane.
        if (c.bits[0] == 0) {
            EXPECT_FALSE(named);
            continue;
        }
        ASSERT_TRUE(named);
        // A named set-up holds only codes; resolving them must give back the same inks and bits,
        // so the names and the code tables cannot drift apart.
        const auto layout = ResolveInkCodes(named->codes);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->inks(), c.inks);
        EXPECT_EQ(layout->bits, c.bits);
    }
}

TEST(InkCodes, SetupBlockCarriesTheCodes) {
    PageSetup setup;
    // The block copies the three codes as given, turns the band selector constant into its value
    // 300 and the rotate flag into 1.
    setup.codes = {5, 15, 0};
    setup.bandSelect = kBandSelect8;
    setup.rotate = true;
    const SetupBlock block = MakeSetupBlock(setup);
    EXPECT_EQ(block.inkRowCode, 5);
    EXPECT_EQ(block.inkColumnCode, 15);
    EXPECT_EQ(block.fourInkFlag, 0);
    EXPECT_EQ(block.bandSelect, 300);
    EXPECT_EQ(block.rotateFlag, 1);
}

TEST(InkCodes, RowLimitsKeepEveryBandInsideItsBuffer) {
    EXPECT_EQ(MaxRowBytes(16), 2790);
    EXPECT_EQ(MaxRowBytes(8), 5584);
    const InkLayout mixed = *ResolveInkCodes({5, 15, 0});
    // Pixels follow from the widest plane: 2790 bytes × 8 / 4 bits = 5580.
    EXPECT_EQ(MaxRowPixels(mixed, 16), 5580);   // limited by the 4-bit planes
    const InkLayout oneBit = *ResolveInkCodes({15, 0, 0});
    // 1-bit planes fit 2790 × 8 = 22320 pixels; at 8-line bands 5584 × 8 = 44672 exceeds the cap,
    // so 32767 wins.
    EXPECT_EQ(MaxRowPixels(oneBit, 16), 22320);
    EXPECT_EQ(MaxRowPixels(oneBit, 8), 32767);  // limited by the plane line record
}

TEST(ChooseSetup, DefaultsAndNamedChoices) {
    // An empty request gives six 2-bit planes in 16-line bands; each request below changes one
    // field from it.
    const PageSetup def = ChooseSetup({});
    EXPECT_EQ(def.layout.planeCount, 6);
    EXPECT_EQ(def.layout.bits[0], 2);
    EXPECT_EQ(def.bandHeight(), 16);

    SetupRequest depthOnly;
    depthOnly.depth = 1;
    EXPECT_EQ(ChooseSetup(depthOnly).layout.planeCount, 4);
    depthOnly.depth = 4;
    EXPECT_EQ(ChooseSetup(depthOnly).layout.bits[0], 4);

    SetupRequest band8;
    band8.band = 8;
    EXPECT_EQ(ChooseSetup(band8).bandSelect, 300);
    EXPECT_EQ(ChooseSetup(band8).bandHeight(), 8);

    SetupRequest rotate;
    rotate.rotate = true;
    // Asking only to rotate gives 8-line bands without naming a band, since rotation with 16-line
    // bands is refused.
    EXPECT_EQ(ChooseSetup(rotate).bandHeight(), 8);
    EXPECT_TRUE(ChooseSetup(rotate).rotate);

    SetupRequest raw;
    raw.inkRow = 0;
    raw.inkColumn = 27;
    // Raw codes bypass the named set-ups; the raw band selector 360 gives 16-line bands, where the
    // named 8-line choice gives 300.
    raw.bandSelect = 360;
    const PageSetup rawSetup = ChooseSetup(raw);
    EXPECT_EQ(rawSetup.layout.bits, (std::array<int, 6>{4, 4, 2, 2, 4, 4}));
    EXPECT_EQ(rawSetup.bandSelect, 360);
    EXPECT_EQ(rawSetup.bandHeight(), 16);
}

TEST(ChooseSetup, RefusalsSayWhatIsPossible) {
    struct Refusal {
        const char *name;
        SetupRequest request;
        std::vector<std::string> mentions;
    };
    // make starts from a default request and applies one edit, so each case sets only the fields
    // it names.
    const auto make = [](auto edit) {
        SetupRequest r;
        edit(r);
        return r;
    };
    // Each refusal must name the request as understood and what would work instead: other named
    // set-ups, a layout spelled per plane, or the list of valid raw codes.
    const Refusal cases[] = {
        {"four inks of 4 bits", make([](SetupRequest &r) { r.inks = "cmyk"; r.depth = 4; }),
         {"--inks cmyk --depth 4", "--inks cmykcm --depth 4", "C:4 M:4 Y:2 K:2 c:4 m:4"}},
        {"six inks of 1 bit", make([](SetupRequest &r) { r.inks = "cmykcm"; r.depth = 1; }),
         {"--inks cmykcm --depth 1", "--inks cmyk --depth 1"}},
        {"unknown inks", make([](SetupRequest &r) { r.inks = "rgb"; }), {"cmyk or cmykcm"}},
        {"odd depth", make([](SetupRequest &r) { r.depth = 3; }), {"1, 2 or 4"}},
        {"odd band", make([](SetupRequest &r) { r.band = 12; }), {"8 or 16"}},
        {"rotate with 16-line bands",
         make([](SetupRequest &r) { r.rotate = true; r.band = 16; }), {"8 lines"}},
        {"raw codes refused",
         make([](SetupRequest &r) { r.inkRow = 10; r.inkColumn = 27; }),
         {"ink-row 10, ink-column 27", "Valid codes", "C:1 M:1 Y:1 K:1 bits",
          "ink-row 5, ink-column any unlisted (e.g. 0), four-ink non-zero"}},
        {"raw code too large", make([](SetupRequest &r) { r.inkRow = 70000; }), {"16-bit"}},
        {"named and raw together",
         make([](SetupRequest &r) { r.inks = "cmyk"; r.inkRow = 15; }), {"either"}},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Any other exception type escapes the try and fails the test as an error rather than a
        // mismatch.
        try {
            ChooseSetup(c.request);
            ADD_FAILURE() << "accepted";
        } catch (const InputError &e) {
            for (const std::string &m : c.mentions) {
                EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
                    << "missing '" << m << "' in: " << e.what();
            }
        }
    }
}

TEST(InkCodes, ValidCodeListNamesAcceptedCodesOnly) {
    const std::string list = DescribeValidRawCodes();
    // The list groups columns per row and spells out rows that accept any unlisted column.
    for (const char *accepted : {"ink-row 15, ink-column any unlisted (e.g. 0)",
                                 "ink-row 0, ink-column 27", "ink-row 10, ink-column 7,8",
                                 "ink-row 5, ink-column 15,22,24"}) {
        EXPECT_NE(list.find(accepted), std::string::npos) << accepted << " in\n" << list;
    }
    // Row 5 column 18 and row 10 column 27 resolve to nothing, and row 0 has no catch-all column,
    // so none of these may be offered.
    for (const char *refused : {"ink-row 5, ink-column 18", "ink-row 10, ink-column 27",
                                "ink-row 0, ink-column any unlisted"}) {
        EXPECT_EQ(list.find(refused), std::string::npos) << refused << " in\n" << list;
    }
}

}  // namespace
}  // namespace inkprint
