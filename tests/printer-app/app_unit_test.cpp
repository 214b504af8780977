// The printer application's own rules: which raster pages it reads, which
// page set-up a quality gets, what the models advertise, the PNG and JPEG
// resolution readers, which take untrusted bytes, the shield's checks and
// the state file's rewrite after a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copies.h"
#include "documents.h"
#include "inkprint/colour/media.h"
#include "drivers.h"
#include "profiles.h"
#include "raster_job.h"
#include "shield.h"
#include "state.h"

namespace printerapp {
namespace {

// A minimal chunked header whose line length rounds up to whole bytes: 100 pixels at 24 bits take
// (2400+7)/8 = 300 bytes, and at 1 bit they take 13 bytes.
cups_page_header2_t Header(cups_cspace_t space, unsigned bitsPerColor, unsigned channels,
                           unsigned width = 100) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = bitsPerColor;
    h.cupsBitsPerPixel = bitsPerColor * channels;
    h.cupsWidth = width;
    h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
    return h;
}

TEST(PrinterAppRaster, ReadsEightBitGreyRgbAndCmyk) {
    struct Case {
        cups_cspace_t space;
        unsigned channels;
        inkprint::PixelFormat pixels;
        bool invert;
    };
    // Only CUPS_CSPACE_K sets invertBlack. K counts ink, while SW and W count light.
    for (const Case &c : {Case{CUPS_CSPACE_SW, 1, inkprint::PixelFormat::kGrey, false},
                          Case{CUPS_CSPACE_W, 1, inkprint::PixelFormat::kGrey, false},
                          Case{CUPS_CSPACE_K, 1, inkprint::PixelFormat::kGrey, true},
                          Case{CUPS_CSPACE_SRGB, 3, inkprint::PixelFormat::kRgb, false},
                          Case{CUPS_CSPACE_ADOBERGB, 3, inkprint::PixelFormat::kRgb, false},
                          Case{CUPS_CSPACE_CMYK, 4, inkprint::PixelFormat::kCmyk, false}}) {
        const auto format = LineFormatOf(Header(c.space, 8, c.channels));
        ASSERT_TRUE(format) << c.space;
        EXPECT_EQ(format->pixels, c.pixels) << c.space;
        EXPECT_EQ(format->invertBlack, c.invert) << c.space;
    }
}

TEST(PrinterAppRaster, RefusesWhatThePipelineCannotTake) {
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_K, 1, 1)));       // bitmaps
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_SRGB, 16, 3)));   // 16 bits
    EXPECT_FALSE(LineFormatOf(Header(CUPS_CSPACE_CIELab, 8, 3)));  // other spaces
    auto banded = Header(CUPS_CSPACE_SRGB, 8, 3);
    banded.cupsColorOrder = CUPS_ORDER_BANDED;
    EXPECT_FALSE(LineFormatOf(banded));
    // 8 bits a colour times 1 channel gives 8 bits a pixel, which is too few for the three
    // channels SRGB needs.
    auto mismatch = Header(CUPS_CSPACE_SRGB, 8, 1);  // 8 bits a pixel in a 3-channel space
    EXPECT_FALSE(LineFormatOf(mismatch));
    auto shortLine = Header(CUPS_CSPACE_SRGB, 8, 3);
    // 299 bytes where 100 RGB pixels need 300.
    shortLine.cupsBytesPerLine -= 1;
    EXPECT_FALSE(LineFormatOf(shortLine));
}

TEST(PrinterAppRaster, PageWidthsUpToTheRowLimit) {
    std::string why;
    // Every advertised size and resolution fits the qualities that print it.
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kPhoto, 14031, why)) << why;  // A3, 1200 dpi
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kBest, 7016, why)) << why;    // A3, 600 dpi
    // Beyond the limit the page is refused with a reason.
    const int limit = inkprint::MaxRowPixels(
        inkprint::SetupForQuality(inkprint::PrintQuality::kBest, 20000).layout, 8);
    EXPECT_TRUE(PageSetupFor(inkprint::PrintQuality::kBest, limit, why));
    // Cleared so that the search below sees only the refusal's reason.
    why.clear();
    EXPECT_FALSE(PageSetupFor(inkprint::PrintQuality::kBest, limit + 1, why));
    EXPECT_NE(why.find("at most " + std::to_string(limit)), std::string::npos) << why;
}

TEST(PrinterAppModels, QualitiesAndResolutions) {
    const Model *inkjet = FindModel("inkband");
    const Model *photo = FindModel("inkband_photo");
    ASSERT_TRUE(inkjet && photo);
    EXPECT_EQ(FindModel("nothing"), nullptr);
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_DRAFT), inkprint::PrintQuality::kDraft);
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_NORMAL), inkprint::PrintQuality::kNormal);
    // IPP_QUALITY_HIGH depends on the model: kPhoto for inkband, kBest for inkband_photo.
    EXPECT_EQ(QualityFor(*inkjet, IPP_QUALITY_HIGH), inkprint::PrintQuality::kPhoto);
    EXPECT_EQ(QualityFor(*photo, IPP_QUALITY_HIGH), inkprint::PrintQuality::kBest);
    // Each model's widest page (A3) at its highest resolution fits every quality.
    for (const Model *m : {inkjet, photo}) {
        // resolutions.back() is taken as the model's highest resolution.
        const int dpi = m->resolutions.back();
        // Hundredths of a millimetre over 2540 give inches; the integer division truncates, so 600
        // dpi gives 7015.
        const int width = 29700 * dpi / 2540;
        for (auto q : {m->draft, m->normal, m->high}) {
            std::string why;
            EXPECT_TRUE(PageSetupFor(q, width, why)) << m->driver << ": " << why;
        }
    }
}

std::vector<uint8_t> Png(const std::vector<uint8_t> &chunks) {
    // The 8-byte PNG signature, followed by whatever chunk bytes are given.
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (uint8_t b : chunks) file.push_back(b);
    return file;
}

// Lays out one chunk: a 4-byte big-endian length, a 4-byte type, the data, and 4 zero bytes where
// the CRC goes. Nine data bytes make a 21-byte chunk.
std::vector<uint8_t> Chunk(const char *type, std::vector<uint8_t> data) {
    const uint32_t n = uint32_t(data.size());
    std::vector<uint8_t> c;
    c.reserve(data.size() + 12);
    for (int shift : {24, 16, 8, 0}) c.push_back(uint8_t(n >> shift));
    for (int i = 0; i < 4; ++i) c.push_back(uint8_t(type[i]));
    for (uint8_t b : data) c.push_back(b);
    for (int i = 0; i < 4; ++i) c.push_back(0);  // CRC, not checked here
    return c;
}

TEST(PrinterAppPng, PixelsPerInchFromPhys) {
    // 11811 pixels a metre is 300 dpi.
    const std::vector<uint8_t> phys{0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1};
    auto ihdr = Chunk("IHDR", std::vector<uint8_t>(13, 0));
    auto file = Png(ihdr);
    for (uint8_t b : Chunk("pHYs", phys)) file.push_back(b);
    EXPECT_EQ(PngPixelsPerInch(file), 300);

    // No unit, after IDAT, or no pHYs: unknown.
    auto noUnit = phys;
    // Unit 0 gives only an aspect ratio, so no resolution can be derived.
    noUnit[8] = 0;
    auto f2 = Png(Chunk("pHYs", noUnit));
    EXPECT_EQ(PngPixelsPerInch(f2), std::nullopt);
    // A pHYs that comes after IDAT is not used.
    auto f3 = Png(Chunk("IDAT", {1, 2, 3}));
    for (uint8_t b : Chunk("pHYs", phys)) f3.push_back(b);
    EXPECT_EQ(PngPixelsPerInch(f3), std::nullopt);
    EXPECT_EQ(PngPixelsPerInch(Png(ihdr)), std::nullopt);
}

TEST(PrinterAppPng, StaysInsideDamagedFiles) {
    const std::vector<uint8_t> phys{0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1};
    const auto whole = Png(Chunk("pHYs", phys));
    // Every truncation, and a chunk length far past the end, reads nothing
    // outside the bytes given (ASan watches the copies).
    for (std::size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(PngPixelsPerInch(cut), std::nullopt) << n;
    }
    auto huge = Png(Chunk("tEXt", {1, 2, 3}));
    // Byte 8 is the top byte of the first chunk's length, right after the signature.
    huge[8] = 0x7f;  // length 0x7f000003
    EXPECT_EQ(PngPixelsPerInch(huge), std::nullopt);
    // Three bytes with no signature at all.
    EXPECT_EQ(PngPixelsPerInch(std::vector<uint8_t>{'n', 'o', 't'}), std::nullopt);
}

TEST(PrinterAppJpeg, PixelsPerInchFromJfif) {
    // SOI, APP0 of 16 bytes: "JFIF\0", version 1.1, units, X and Y density.
    const auto jfif = [](uint8_t units, int x, int y) {
        // The X and Y densities are written big-endian in bytes 14 to 17, and two padding bytes
        // follow.
        return std::vector<uint8_t>{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1,
                                    units, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8),
                                    uint8_t(y), 0, 0};
    };
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 300, 300)), 300);
    // 118 dots a centimetre is 118 × 2.54 = 299.72, which must come out as 300.
    EXPECT_EQ(JpegPixelsPerInch(jfif(2, 118, 118)), 300);  // dots per cm
    EXPECT_EQ(JpegPixelsPerInch(jfif(0, 1, 1)), std::nullopt);  // an aspect ratio only
    // Unequal X and Y densities give no single answer, and neither does a zero density.
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 300, 600)), std::nullopt);
    EXPECT_EQ(JpegPixelsPerInch(jfif(1, 0, 0)), std::nullopt);
    auto exif = jfif(1, 300, 300);
    // Byte 3 is the marker after SOI; 0xe1 makes the first segment APP1.
    exif[3] = 0xe1;  // APP1 first: no JFIF header
    EXPECT_EQ(JpegPixelsPerInch(exif), std::nullopt);
    const auto whole = jfif(1, 300, 300);
    // Prefixes up to 17 bytes end before the Y density is complete.
    for (std::size_t n = 0; n < 18; ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(JpegPixelsPerInch(cut), std::nullopt) << n;
    }
}

// A raster header can hold any 32-bit number where the header has an
// enumeration: such a page is refused, read as a plain number.
TEST(PrinterAppRaster, RefusesColourSpacesOutsideTheEnumeration) {
    auto h = Header(CUPS_CSPACE_SRGB, 8, 3);
    const unsigned space = 153;
    // memcpy puts 153 into the enum field as raw bits, as a header read from bytes would.
    std::memcpy(&h.cupsColorSpace, &space, sizeof space);
    EXPECT_FALSE(LineFormatOf(h));
    const int quality = 9;
    ipp_quality_t stored;
    std::memcpy(&stored, &quality, sizeof stored);
    EXPECT_EQ(PlainNumber(stored), 9);
    // PlainNumber gives the stored 9 back, and QualityFor falls back to kNormal for a number that
    // is not a quality.
    EXPECT_EQ(QualityFor(Models()[0], PlainNumber(stored)), inkprint::PrintQuality::kNormal);
}

// The bytes of an IPP request whose one job attribute is a collection
// `depth` levels deep.
std::vector<unsigned char> NestedRequest(int depth) {
    // Each further level adds 16 bytes (11 opening, 5 closing), so depth 10000 makes a request of
    // about 160 KB.
    std::vector<unsigned char> m = {2, 0, 0, 0x0b, 0, 0, 0, 1, 0x02};
    const auto add = [&](std::initializer_list<unsigned char> b) { m.insert(m.end(), b); };
    add({0x34, 0, 1, 'c', 0, 0});
    for (int i = 1; i < depth; ++i) add({0x4a, 0, 0, 0, 1, 'c', 0x34, 0, 0, 0, 0});
    for (int i = 0; i < depth; ++i) add({0x37, 0, 0, 0, 0});
    add({0x03});
    return m;
}

TEST(PrinterAppShield, StopsReadingAtAbsurdNesting) {
    // Depths up to kMaxCollectionDepth are read; one level more, and 10000 levels, are refused.
    for (const int depth : {1, kMaxCollectionDepth, kMaxCollectionDepth + 1, 10000}) {
        const auto bytes = NestedRequest(depth);
        NestingScanner whole;
        EXPECT_EQ(whole.Take(bytes.data(), bytes.size()), depth <= kMaxCollectionDepth) << depth;
        // libcups reads a field at a time: the same answer byte by byte.
        NestingScanner bytewise;
        bool ok = true;
        // The && stops feeding bytes once the scanner has refused.
        for (const unsigned char b : bytes) ok = ok && bytewise.Take(&b, 1);
        EXPECT_EQ(ok, depth <= kMaxCollectionDepth) << depth;
    }
}

TEST(PrinterAppShield, RefusesSettableAttributesOfTheWrongSyntaxOrRange) {
    struct Case {
        const char *what;
        void (*add)(ipp_t *);
        bool refused;
    };
    // Syntax and range decide: printer-geo-location must be a URI, print-quality-default must be
    // an enum within range, and media-col-ready must not be empty or a keyword.
    const Case cases[] = {
        {"geo URI", [](ipp_t *r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-geo-location", nullptr, "geo:1,2"); }, false},
        {"geo no-value", [](ipp_t *r) { ippAddOutOfBand(r, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, "printer-geo-location"); }, true},
        {"geo integer", [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-geo-location", 5); }, true},
        {"quality 5", [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-default", 5); }, false},
        {"quality 9", [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-default", 9); }, true},
        {"quality integer", [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "print-quality-default", 4); }, true},
        {"orientation 99", [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "orientation-requested-default", 99); }, true},
        {"empty media-col-ready", [](ipp_t *r) { ipp_t *c = ippNew(); ippAddCollection(r, IPP_TAG_PRINTER, "media-col-ready", c); ippDelete(c); }, true},
        {"media-col-ready keyword", [](ipp_t *r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-col-ready", nullptr, "iso_a4_210x297mm"); }, true},
        {"location", [](ipp_t *r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "Office"); }, false},
    };
    for (const Case &c : cases) {
        ipp_t *request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
        c.add(request);
        EXPECT_EQ(CheckSettableAttributes(request).has_value(), c.refused) << c.what;
        ippDelete(request);
    }
}

TEST(PrinterAppDrivers, EveryModelDefaultsToThePaperTheCupsDriverDefaultsTo) {
    // ppd/inkband.drv's *MediaType is the same paper (tests/cups/ppd_test.sh).
    for (const Model &model : Models()) {
        // DriverCallback fills data and allocates attrs, which is freed once the default media has
        // been checked.
        pappl_pr_driver_data_t data{};
        ipp_t *attrs = nullptr;
        ASSERT_TRUE(DriverCallback(nullptr, model.driver, nullptr, nullptr, &data, &attrs, nullptr));
        EXPECT_EQ(inkprint::FindMedia(data.media_default.type), inkprint::kDefaultMedia) << model.driver;
        EXPECT_EQ(inkprint::FindMedia(data.media_ready[0].type), inkprint::kDefaultMedia) << model.driver;
        ippDelete(attrs);
    }
}

TEST(PrinterAppCopies, SubmitSendsDashNAsCopiesAndRefusesBadNumbers) {
    struct Case {
        std::vector<std::string> args, sent;
        bool refused;
    };
    // -n and -c are turned into "-o copies=N"; copies already given in -o are only range-checked.
    // Zero, 100, trailing letters, empty and negative values are refused.
    const Case cases[] = {
        {{"-d", "p", "-n", "2", "f.png"}, {"-d", "p", "-o", "copies=2", "f.png"}, false},
        {{"-o", "media=iso_a5_148x210mm copies=99", "f"}, {"-o", "media=iso_a5_148x210mm copies=99", "f"}, false},
        {{"-c", "3", "f"}, {"-o", "copies=3", "f"}, false},
        {{"-n", "0", "f"}, {}, true},
        {{"-c", "100", "f"}, {}, true},
        {{"-n", "100", "f"}, {}, true},
        {{"-n", "2x", "f"}, {}, true},
        {{"-o", "copies=", "f"}, {}, true},
        {{"-o", "copies=-1", "f"}, {}, true},
        // -n last: left to PAPPL, which says the number is missing.
        {{"f", "-n"}, {"f", "-n"}, false},
    };
    for (const Case &c : cases) {
        // A copy, because RewriteSubmitCopies edits the arguments in place; on refusal they are
        // not compared.
        std::vector<std::string> args = c.args;
        const auto error = RewriteSubmitCopies(args);
        EXPECT_EQ(error.has_value(), c.refused) << c.args.back() << " " << args.size();
        if (error) {
            // Each refusal names the allowed range.
            EXPECT_NE(error->find("1 to 99"), std::string::npos) << *error;
        } else {
            EXPECT_EQ(args, c.sent);
        }
    }
}

TEST(PrinterAppProfiles, OnlyPlainProfileNamesInsideTheDirectory) {
    for (const char *name : {"cmyk.icc", "glossy-a_1.icm"}) EXPECT_TRUE(IsProfileName(name)) << name;
    // Refused: empty, hidden, a path, upper case, another extension, a suffix after .icc, a space,
    // and a quote.
    for (const char *name : {"", ".icc", ".hidden.icc", "../x.icc", "a/b.icc", "Upper.icc",
                             "notes.txt", "x.icc.bak", "sp ace.icc", "x\"y.icc"}) {
        EXPECT_FALSE(IsProfileName(name)) << name;
    }
    // With no profile directory there is only the built-in characterisation,
    // and a job naming a profile is told why it cannot have it.
    EXPECT_EQ(ProfileChoices(), std::vector<std::string>{"none"});
    EXPECT_EQ(LoadProfile("none"), nullptr);
    try {
        // Must throw, naming the profile-directory setting; returning normally is a failure.
        LoadProfile("cmyk.icc");
        ADD_FAILURE() << "a profile without a profile directory";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find("profile-directory"), std::string::npos) << e.what();
    }
}

TEST(PrinterAppState, EndsTheJobThatWasPrinting) {
    const std::string saved =
        "NextPrinterID 3\n"
        "<Printer id=\"2\" name=\"inkjet\">\n"
        "Job id=\"4\" name=\"a \\\"quoted\\\" name\" state=\"9\"\n"
        "Job id=\"5\" name=\"b\" state=\"5\" state_reasons=\"2\"\n"
        "Job id=\"6\" name=\"c\" state=\"3\"\n"
        "</Printer>\n";
    std::vector<JobKey> ended;
    // 1000 is recorded as the completed time of each job that is ended.
    const std::string text = RewriteInterruptedJobs(saved, 1000, ended);
    // Only the job whose state was 5 is ended, keyed by printer id 2 and job id 5.
    ASSERT_EQ(ended, (std::vector<JobKey>{{2, 5}}));
    const auto at = text.find("id=\"5\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the whole line that holds id="5": from just after the newline before it up to the
    // next newline.
    const std::string line = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at) - 1);
    for (const char *part : {"state=\"8\"", "state_reasons=\"3\"", "completed=\"1000\"", "name=\"b\""}) {
        EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    // Every other line as it was.
    EXPECT_NE(text.find("Job id=\"4\" name=\"a \\\"quoted\\\" name\" state=\"9\"\n"), std::string::npos);
    EXPECT_NE(text.find("Job id=\"6\" name=\"c\" state=\"3\"\n"), std::string::npos);
}

}  // namespace
}  // namespace printerapp
