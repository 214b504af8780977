// Rotate-mode jobs of several forms through the library: every form ends
// with a form feed, whose output begins with the page header and carries the
// form's last band when it lies within the form; the job ends with a flush
// that hands out nothing. The stream is read back with inkstream, letting the
// colour selection carry over page headers as such a job sends it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "inkstream/check.h"
#include "inkstream/stream_reader.h"
#include "job_driver.h"
#include "support/bytes.h"

namespace inkband::testing {
namespace {

const char *const kHeader = "1B 28 49 01 00 01 1B 28 4A 01 00 08";

// Four 1-bit planes with ink in one plane.
std::vector<PlaneRow> InkIn(int plane, std::vector<uint8_t> bytes) {
    std::vector<PlaneRow> planes(4);
    planes[static_cast<std::size_t>(plane)] = Ink(std::move(bytes));
    return planes;
}

using Segments = std::vector<std::string>;

// Five small forms of 20 bands (form length 160), each call's output
// written out.
TEST(RotateJob, SmallFormsGiveExactlyTheseBytes) {
    Job job(1);
    Segments all;
    auto produce = [&](int32_t row, std::vector<PlaneRow> planes, const Segments &expected) {
        ASSERT_EQ(job.Produce(row, planes), ResultOk) << "row " << row;
        EXPECT_EQ(HexSegments(job), expected) << "row " << row;
        ASSERT_EQ(job.Complete(), ResultOk);
        all.insert(all.end(), expected.begin(), expected.end());
    };
    auto formFeed = [&](const Segments &expected) {
        ASSERT_EQ(job.FormFeed(160), ResultOk);
        EXPECT_EQ(HexSegments(job), expected);
        ASSERT_EQ(job.Complete(), ResultOk);
        all.insert(all.end(), expected.begin(), expected.end());
    };
    const std::string kEmpty = "1B 28 46 00 00";

    // Form 1: the key plane in bands 0 and 1.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    produce(2, InkIn(3, {0xFF}), {kHeader});
    produce(10, InkIn(3, {0xFF}),
            {"1B 28 4C 01 00 4B", "1B 28 46 0A 00 80 80 00 FF 80 80 80 80 80 80"});
    produce(12, InkIn(3, {0x0F}), {});
    formFeed({kHeader, "1B 28 46 0C 00 80 80 00 FF 80 80 00 0F 80 80 80 80"});

    // Form 2: cyan in bands 0 and 3. No page header with the first line.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    produce(0, InkIn(0, {0xF0}), {});
    produce(30, InkIn(0, {0xF0}),
            {"1B 28 4C 04 00 43 4D 59 4B", "1B 28 46 0A 00 00 F0 80 80 80 80 80 80 80 80", kEmpty, kEmpty,
             kEmpty, "1B 28 65 02 00 00 02"});
    formFeed({kHeader, "1B 28 46 0A 00 80 80 80 80 80 80 00 F0 80 80", kEmpty, kEmpty, kEmpty});

    // Form 3: no line at all.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    formFeed({kHeader});

    // Form 4: its only line lies in band 20, beyond the form: never sent.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    produce(165, InkIn(3, {0xFF}), {});
    formFeed({kHeader});

    // Form 5: the band of form 4 left nothing behind.
    ASSERT_EQ(job.SetUp(kFourPlanes1Bit, 0, 1), ResultOk);
    produce(17, InkIn(3, {0xFF}), {});
    formFeed({kHeader, "1B 28 65 02 00 00 02 1B 28 4C 01 00 4B", "1B 28 46 0A 00 80 00 FF 80 80 80 80 80 80 80"});

    // The job's end: an empty list, and no completion is due.
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    EXPECT_EQ(job.Complete(), ResultRefused);

    std::string expected;
    for (const std::string &segment : all) expected += (expected.empty() ? "" : " ") + segment;
    EXPECT_EQ(Hex(job.stream()), expected);
    inkstream::CheckOptions options;
    options.carrySelection = true;
    for (const inkstream::Problem &problem : inkstream::Check(job.stream(), options)) {
        ADD_FAILURE() << "offset " << problem.offset << ": " << problem.message;
    }
}

// ------------------------------------------------------------ random forms

struct FormScript {
    int32_t formLength;
    std::map<int32_t, std::vector<PlaneRow>> lines;  // by row
};

FormScript MakeForm(std::mt19937 &random, const Layout &layout, int pixels) {
    FormScript form;
    const int32_t formBands = 2 + static_cast<int32_t>(random() % 12);
    form.formLength = formBands * 8 + static_cast<int32_t>(random() % 8);
    const uint32_t shape = random() % 6;
    if (shape == 0) return form;  // a form without lines
    // Some forms end past their length, in the band of the form's end or beyond.
    const int32_t lastRow = shape == 1 ? form.formLength + static_cast<int32_t>(random() % 24)
                                       : static_cast<int32_t>(random() % static_cast<uint32_t>(formBands * 8));
    int32_t row = static_cast<int32_t>(random() % 12);
    while (row <= lastRow) {
        std::vector<PlaneRow> planes;
        const uint32_t kind = random() % 8;  // 0 no ink, 1 key only, else mixed
        for (int i = 0; i < layout.planes; ++i) {
            PlaneRow plane;
            plane.pixelCount = static_cast<int16_t>(pixels);
            const bool inked = kind >= 2 ? random() % 3 != 0 : kind == 1 && i == 3;
            if (inked) plane.data = RandomRow(random(), pixels, layout.depths[i], random() % 2 ? 0.3 : 0.01);
            planes.push_back(std::move(plane));
        }
        form.lines[row] = std::move(planes);
        const uint32_t step = random() % 10;
        row += step < 6 ? 1 : step < 9 ? 1 + static_cast<int32_t>(random() % 8) : 1 + static_cast<int32_t>(random() % 40);
    }
    // The form's last line lies exactly there (without ink unless drawn above).
    if (form.lines[lastRow].empty()) form.lines[lastRow].resize(static_cast<std::size_t>(layout.planes));
    return form;
}

// A band the job must send: its lines per plane, as they decode.
struct SentBand {
    int form;
    int32_t band;
    bool keyOnly;
    std::vector<std::vector<std::vector<uint8_t>>> lines;  // [plane][row in band]
};

// The bands a form sends, in order: every band with ink, except the form's
// last band when it lies at or beyond the form's end.
std::vector<SentBand> BandsSent(int formNumber, const FormScript &form, const Layout &layout) {
    std::map<int32_t, SentBand> bands;
    for (const auto &[row, planes] : form.lines) {
        const int32_t band = row / 8;
        SentBand &sent = bands[band];
        if (sent.lines.empty()) {
            sent = SentBand{formNumber, band, true, {}};
            sent.lines.assign(static_cast<std::size_t>(layout.planes),
                              std::vector<std::vector<uint8_t>>(8));
        }
        for (int i = 0; i < layout.planes; ++i) {
            sent.lines[static_cast<std::size_t>(i)][static_cast<std::size_t>(row % 8)] =
                ExpectedLine(planes[static_cast<std::size_t>(i)], layout.depths[i]);
        }
    }
    std::vector<SentBand> result;
    const int32_t lastBand = form.lines.empty() ? -1 : form.lines.rbegin()->first / 8;
    for (auto &[band, sent] : bands) {
        if (band == lastBand && band >= form.formLength / 8) continue;
        bool ink = false;
        for (int i = 0; i < layout.planes; ++i) {
            for (const auto &line : sent.lines[static_cast<std::size_t>(i)]) {
                if (line.empty()) continue;
                ink = true;
                if (i != 3) sent.keyOnly = false;
            }
        }
        if (ink) result.push_back(std::move(sent));
    }
    return result;
}

struct RandomJobCase {
    const Layout *layout;
    int pixels;
    uint32_t seed;
};

void PrintTo(const RandomJobCase &c, std::ostream *os) { *os << c.layout->name << ", seed " << c.seed; }

class RandomRotateJob : public ::testing::TestWithParam<RandomJobCase> {};

TEST_P(RandomRotateJob, EverySentBandHoldsTheRowsDelivered) {
    const RandomJobCase &c = GetParam();
    std::mt19937 random(c.seed);
    Job job(1);
    std::vector<SentBand> expected;
    int lined = 0;
    const int forms = 8;
    for (int f = 0; f < forms; ++f) {
        const FormScript form = MakeForm(random, *c.layout, c.pixels);
        ASSERT_EQ(job.SetUp(*c.layout, 0, 1), ResultOk);
        for (const auto &[row, planes] : form.lines) job.Line(row, planes);
        job.EndForm(form.formLength);
        lined += form.lines.empty() ? 0 : 1;
        for (SentBand &band : BandsSent(f, form, *c.layout)) expected.push_back(std::move(band));
    }
    ASSERT_EQ(job.Flush(), ResultOk);
    EXPECT_EQ(job.lastList()->count, 0);
    EXPECT_EQ(job.Complete(), ResultRefused);

    inkstream::ReadOptions options;
    options.carrySelection = true;
    const inkstream::StreamReport report = inkstream::ReadStream(job.stream(), options);
    for (const inkstream::Problem &problem : report.problems) {
        ADD_FAILURE() << "offset " << problem.offset << ": " << problem.message;
    }
    // One page header from the job's first line, one from every form feed.
    EXPECT_EQ(report.pages.size(), static_cast<std::size_t>(forms + (lined > 0 ? 1 : 0)));
    for (const inkstream::CommandRecord &record : report.commands) {
        if (record.kind == inkstream::CommandKind::BandBlock && record.lines != 0) {
            EXPECT_EQ(record.lines, 8u) << "block at offset " << record.offset;
        }
    }

    ASSERT_EQ(report.bands.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
        const SentBand &want = expected[b];
        SCOPED_TRACE("form " + std::to_string(want.form + 1) + ", band " + std::to_string(want.band));
        const inkstream::BandRecord &record = report.bands[b];
        const inkstream::Band *got = report.pages[static_cast<std::size_t>(record.page)].FindBand(record.index);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->selection, want.keyOnly ? inkstream::Selection::Key
                                  : c.layout->planes == 4 ? inkstream::Selection::FourPlanes
                                                          : inkstream::Selection::SixPlanes);
        for (int i = 0; i < c.layout->planes; ++i) {
            const auto &lines = want.lines[static_cast<std::size_t>(i)];
            bool ink = false;
            for (const auto &line : lines) ink = ink || !line.empty();
            if (!ink) {
                EXPECT_TRUE(got->lines[static_cast<std::size_t>(i)].empty()) << "plane " << i;
                continue;
            }
            ASSERT_EQ(got->lines[static_cast<std::size_t>(i)].size(), 8u) << "plane " << i;
            for (std::size_t r = 0; r < 8; ++r) {
                EXPECT_EQ(Hex(got->lines[static_cast<std::size_t>(i)][r]), Hex(lines[r]))
                    << "plane " << i << " row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RandomRotateJob,
                         ::testing::Values(RandomJobCase{&kFourPlanes1Bit, 600, 11},
                                           RandomJobCase{&kFourPlanes2Bit, 333, 12},
                                           RandomJobCase{&kSixPlanes2Bit, 517, 13},
                                           RandomJobCase{&kSixPlanesMixed, 250, 14},
                                           RandomJobCase{&kSixPlanesMixed, 1200, 15}));

}  // namespace
}  // namespace inkband::testing
