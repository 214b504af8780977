// Ending a page: OutputFlush completes and hands out the band in progress;
// OutputFormFeed sends the page header and the form's last band when it lies
// within the form.
#include <gtest/gtest.h>

#include <string>

#include "job_driver.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

const char *const kHeader8 = "1B 28 49 01 00 01 1B 28 4A 01 00 08";

std::vector<PlaneRow> KeyInk() { return {PlaneRow{}, PlaneRow{}, PlaneRow{}, Ink({0xFF})}; }

// "80" n times, as hex.
std::string Blanks(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += i == 0 ? "80" : " 80";
    return text;
}

// ------------------------------------------------------------ OutputFlush

TEST(Flush, PageWithoutLinesSendsNothing) {
    Job job;
    ASSERT_EQ(job.SetUp(kSixPlanes2Bit), ResultOk);
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_TRUE(job.stream().empty());
    // The job goes on with its next page.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300), ResultOk);
    job.Line(0, KeyInk());
    job.EndPage();
    EXPECT_EQ(Hex(job.stream()), std::string(kHeader8) + " 1B 28 4C 01 00 4B 1B 28 46 0A 00 00 FF 80 " + Blanks(7));
}

struct FlushCase {
    const char *name;
    int32_t row;  // the page's only line, bands of 16 lines
    const char *block;
};

void PrintTo(const FlushCase &c, std::ostream *os) { *os << c.name; }

class FlushFills : public ::testing::TestWithParam<FlushCase> {};

TEST_P(FlushFills, TheLastBandToSixteenLines) {
    Job job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0), ResultOk);
    job.Line(GetParam().row, KeyInk());
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(HexSegments(job),
              (std::vector<std::string>{"1B 28 65 02 00 00 09 1B 28 4C 01 00 4B", GetParam().block}));
    ASSERT_EQ(job.Complete(), ResultOk);
    EXPECT_EQ(job.Complete(), ResultRefused);
}

INSTANTIATE_TEST_SUITE_P(
    LastRows, FlushFills,
    ::testing::Values(FlushCase{"Row5OfBand9", 9 * 16 + 5, "1B 28 46 12 00 80 80 80 80 80 00 FF 80 80 80 80 80 80 80 80 80 80 80"},
                      FlushCase{"Row15OfBand9", 9 * 16 + 15,
                                "1B 28 46 12 00 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 00 FF 80"}),
    [](const ::testing::TestParamInfo<FlushCase> &info) { return std::string(info.param.name); });

// A rotate-mode job ends with a flush that hands out nothing and leaves the
// call state where it was: the completion after it is refused.
TEST(Flush, RotateModeFlushHandsOutAnEmptyList) {
    Job job(1);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    job.Line(3, KeyInk());
    job.EndForm(160);
    const std::size_t sent = job.stream().size();
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    EXPECT_EQ(job.Complete(), ResultRefused);
    EXPECT_EQ(job.stream().size(), sent);
    // Still the state after the form feed's completion: a page may begin.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
}

// A page set up in rotate mode in a normal job cannot be ended: the form
// feed is refused and the flush sends nothing.
TEST(Flush, RotatePageOfANormalJobIsNeverSent) {
    Job job;
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    job.Line(3, KeyInk());
    uint64_t out = 0x5EED;
    EXPECT_EQ(OutputFormFeed(job.slot(), &out, 160), ResultRefused);
    EXPECT_EQ(out, 0x5EEDu);
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    EXPECT_EQ(job.Complete(), ResultRefused);
    EXPECT_EQ(Hex(job.stream()), kHeader8);
}

// In a rotate-mode job a flush before any page, or after a page set-up
// that was refused, has no plane to send: it hands out an empty list and
// ends the job.
TEST(Flush, RotateModeJobWithoutAPage) {
    for (bool refusedSetUp : {false, true}) {
        SCOPED_TRACE(refusedSetUp ? "after a refused page set-up" : "right after OutputInitTwo");
        Job job(1);
        if (refusedSetUp) {
            ASSERT_EQ(job.SetUp(SetupFor(15, 7, 0, 0, 1)), ResultInvalid);
        }
        ASSERT_EQ(job.Flush(), ResultOk);
        EXPECT_EQ(job.lastList()->count, 0);
        EXPECT_EQ(job.Complete(), ResultOk);  // the flush moved the call state
        EXPECT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultRefused);
        EXPECT_TRUE(job.stream().empty());
    }
}

// ------------------------------------------------------------ OutputFormFeed

TEST(FormFeed, RefusedOutsideARotateModePage) {
    struct Refusal {
        const char *name;
        int16_t modeFlag;
        int16_t rotateFlag;
        uint16_t result;
    };
    for (const Refusal &r : {Refusal{"normal job", 0, 0, ResultRefused},
                             Refusal{"normal job, rotate-mode page", 0, 1, ResultRefused},
                             Refusal{"rotate-mode job, normal page", 1, 0, ResultInvalid}}) {
        SCOPED_TRACE(r.name);
        Job job(r.modeFlag);
        ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 300, r.rotateFlag), ResultOk);
        job.Line(3, KeyInk());
        uint64_t out = 0x5EED;
        EXPECT_EQ(OutputFormFeed(job.slot(), &out, 160), r.result);
        EXPECT_EQ(out, 0x5EEDu);
        EXPECT_EQ(job.Complete(), ResultRefused);  // the call state did not move
        EXPECT_EQ(Hex(job.stream()), kHeader8);
    }
}

// Without an out slot there is nowhere to hand the list to: the call is
// refused and the page goes on as if it had not been made.
TEST(PageEnd, NullOutSlotIsRefused) {
    Job job(1);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    job.Line(3, KeyInk());
    EXPECT_EQ(OutputFormFeed(job.slot(), nullptr, 160), ResultInvalid);
    EXPECT_EQ(job.Complete(), ResultRefused);
    job.EndForm(160);
    EXPECT_EQ(OutputFlush(job.slot(), nullptr), ResultInvalid);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);  // the call state did not move

    Job normal;
    ASSERT_EQ(normal.SetUp(kFourPlanes1Bit, 300), ResultOk);
    normal.Line(3, KeyInk());
    EXPECT_EQ(OutputFlush(normal.slot(), nullptr), ResultInvalid);
    EXPECT_EQ(normal.Complete(), ResultRefused);
    normal.EndPage();
    EXPECT_EQ(Hex(normal.stream()),
              std::string(kHeader8) + " 1B 28 4C 01 00 4B 1B 28 46 0A 00 80 80 80 00 FF 80 80 80 80 80");
}

struct FormFeedCase {
    const char *name;
    int32_t lastRow;  // the form's only line, key plane ink; -1: no line
    int32_t formLength;
    std::vector<std::string> segments;  // of the form feed, after the page header
};

void PrintTo(const FormFeedCase &c, std::ostream *os) { *os << c.name; }

class FormFeedSends : public ::testing::TestWithParam<FormFeedCase> {};

// The cases run as the second form of a job, whose first form left the key
// selection in force.
TEST_P(FormFeedSends, PageHeaderThenTheLastBandWithinTheForm) {
    const FormFeedCase &c = GetParam();
    Job job(1);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    job.Line(0, KeyInk());
    job.EndForm(160);
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    if (c.lastRow >= 0) {
        ASSERT_EQ(job.Produce(c.lastRow, KeyInk()), ResultOk);
        EXPECT_TRUE(job.lastSegments().empty());
        ASSERT_EQ(job.Complete(), ResultOk);
    }
    ASSERT_EQ(job.FormFeed(c.formLength), ResultOk);
    std::vector<std::string> expected{kHeader8};
    expected.insert(expected.end(), c.segments.begin(), c.segments.end());
    EXPECT_EQ(HexSegments(job), expected);
    ASSERT_EQ(job.Complete(), ResultOk);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormFeedSends,
    ::testing::Values(
        FormFeedCase{"Row3OfBand19", 19 * 8 + 3, 160,
                     {"1B 28 65 02 00 00 13", "1B 28 46 0A 00 80 80 80 00 FF 80 80 80 80 80"}},
        FormFeedCase{"Band12", 12 * 8, 160, {"1B 28 65 02 00 00 0C", "1B 28 46 0A 00 00 FF 80 " + Blanks(7)}},
        FormFeedCase{"Band0", 7, 160, {"1B 28 46 0A 00 " + Blanks(7) + " 00 FF 80"}},
        FormFeedCase{"Band20", 20 * 8 + 1, 160, {}},
        FormFeedCase{"Band19OfALongerForm", 19 * 8, 167, {"1B 28 65 02 00 00 13", "1B 28 46 0A 00 00 FF 80 " + Blanks(7)}},
        FormFeedCase{"Band20OfAFormOf21Bands", 20 * 8, 168,
                     {"1B 28 65 02 00 00 14", "1B 28 46 0A 00 00 FF 80 " + Blanks(7)}},
        FormFeedCase{"FormShorterThanABand", 3, 7, {}},
        FormFeedCase{"FormOfLengthZero", 3, 0, {}},
        FormFeedCase{"NegativeFormLength", 3, -8, {}},
        FormFeedCase{"NoLine", -1, 160, {}}),
    [](const ::testing::TestParamInfo<FormFeedCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inkband::testing
