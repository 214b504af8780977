// The CUPS test's document and the check of what the printer received.
//
//   test_document ps OUT.ps
//       writes a two-page PostScript document for any paper: page 1 black
//       text; page 2 a cyan patch, a 50 % grey patch, a grey gradient and a
//       photo-like picture.
//   test_document inkbox STREAM --dpi N --depths D[,D...]
//       prints, for each page of a stream, the box that holds its ink, in
//       points from the paper's top-left corner: "left top right bottom".
//       The stream's first row and column lie 3 mm from the paper's top and
//       left edges; D are the bits of each plane (one for all, or one each).
//   test_document check STREAM --paper a4|letter --dpi N --quality Q
//                 [--grey] [--copies N] [--picture]
//       checks a stream a queue printed from that document (or, with
//       --picture, from a single picture): well formed, the pages expected,
//       none longer than the paper at the resolution, and the ink where the
//       document put it. Prints every finding; exit 1 when any is wrong.
//
// Positions are in points from the top-left corner of the paper, so one
// description serves every paper size. The raster CUPS makes covers the
// printable area: the paper less the PPD's 8.5-point margins.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "inkprint/halftone/pipeline.h"
#include "inkprint/job/print_quality.h"
#include "inkstream/check.h"
#include "inkstream/stream_reader.h"

namespace {

using inkprint::PrintQuality;

struct Box {
    double x0, top0, x1, top1;  // points from the top-left corner
    Box Inset(double d) const { return {x0 + d, top0 + d, x1 - d, top1 - d}; }
};

constexpr Box kText{72, 72, 480, 240};
constexpr Box kCyan{72, 72, 216, 216};
constexpr Box kGrey{288, 72, 432, 216};
constexpr Box kGradient{72, 260, 504, 330};
constexpr Box kPhoto{72, 360, 288, 576};
constexpr Box kBlank{40, 620, 500, 760};  // nothing is drawn here on either page
constexpr int kGreyLevel = 128;             // of 255: the grey patch
constexpr double kMargin = 8.5;             // the PPD's HWMargins, every edge

void WritePostScript(std::ostream &out) {
    const auto rect = [&](const Box &b) {
        out << b.x0 << " ph " << b.top1 << " sub " << (b.x1 - b.x0) << " " << (b.top1 - b.top0)
            << " rectfill\n";
    };
    out << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
           "/ph { currentpagedevice /PageSize get 1 get } def\n"
           "%%Page: 1 1\n"
           "0 setgray /Helvetica-Bold findfont 28 scalefont setfont\n";
    for (int line = 0; line < 5; ++line) {
        out << kText.x0 << " ph " << kText.top0 + 28 + line * 32 << " sub moveto "
            << "(Black text, line " << line + 1 << ": inkband) show\n";
    }
    out << "showpage\n%%Page: 2 2\n";
    out << "0 1 1 setrgbcolor\n";
    rect(kCyan);
    out << kGreyLevel << " 255 div setgray\n";
    rect(kGrey);
    // The gradient: 64 steps from paper white to black.
    const double step = (kGradient.x1 - kGradient.x0) / 64;
    for (int i = 0; i < 64; ++i) {
        out << 1.0 - i / 63.0 << " setgray ";
        rect({kGradient.x0 + i * step, kGradient.top0, kGradient.x0 + (i + 1) * step + 0.5,
              kGradient.top1});
    }
    // The picture: 64 x 64 pixels of smoothly changing colour.
    out << "/img 64 64 mul 3 mul string def\n"
           "0 1 63 { /y exch def 0 1 63 { /x exch def\n"
           "  /i y 64 mul x add 3 mul def\n"
           "  img i x 4 mul put\n"
           "  img i 1 add y 4 mul put\n"
           "  img i 2 add 255 x y add 2 mul sub put\n"
           "} for } for\n"
           "gsave "
        << kPhoto.x0 << " ph " << kPhoto.top1 << " sub translate " << (kPhoto.x1 - kPhoto.x0)
        << " " << (kPhoto.top1 - kPhoto.top0)
        << " scale\n64 64 8 [64 0 0 -64 0 64] img false 3 colorimage grestore\n"
           "showpage\n%%EOF\n";
}

struct Paper {
    double widthPt, heightPt;
};

std::optional<Paper> PaperNamed(const std::string &name) {
    if (name == "a4") return Paper{595, 842};
    if (name == "letter") return Paper{612, 792};
    return std::nullopt;
}

class Checker {
public:
    Checker(const inkstream::Page &page, const inkprint::InkLayout &layout, int dpi,
            int pageNumber)
        : page_(page), layout_(layout), dpi_(dpi), number_(pageNumber) {}

    // Mean ink of a plane over a box: 0 none .. 1 every pixel at the top value.
    double Coverage(int plane, const Box &box) const {
        if (plane >= page_.planeCount) return 0;
        const int bits = layout_.bits[plane];
        const int x0 = Px(box.x0), x1 = Px(box.x1), y0 = Px(box.top0), y1 = Px(box.top1);
        const std::size_t bytes = std::size_t((x1 * bits + 7) / 8);
        double sum = 0;
        for (int y = y0; y < y1; ++y) {
            const std::vector<uint8_t> row = page_.Row(plane, uint32_t(y), bytes);
            for (int x = x0; x < x1; ++x) {
                const int bit = x * bits;
                sum += (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            }
        }
        return sum / ((1 << bits) - 1) / (double(x1 - x0) * (y1 - y0));
    }

    bool Expect(bool ok, const std::string &what) {
        std::cout << (ok ? "  ok    " : "  WRONG ") << "page " << number_ << ": " << what << "\n";
        failed_ = failed_ || !ok;
        return ok;
    }

    bool failed() const { return failed_; }

private:
    int Px(double pt) const { return std::max(0, int(std::lround((pt - kMargin) * dpi_ / 72.0))); }

    const inkstream::Page &page_;
    inkprint::InkLayout layout_;
    int dpi_;
    int number_;
    bool failed_ = false;
};

const char *kPlaneNames[6] = {"C", "M", "Y", "K", "c", "m"};

std::string Figure(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Page 1 of the document: black text, and black ink alone.
// Page 1 of the document: text, and nothing where page 2 has its picture.
bool IsTextPage(const Checker &c) {
    return c.Coverage(3, kText) > 0.02 && c.Coverage(0, kPhoto) == 0 && c.Coverage(3, kPhoto) == 0;
}

void CheckTextPage(Checker &c) {
    c.Expect(c.Coverage(3, kText) > 0.02, "the text inks K (" + Figure(c.Coverage(3, kText)) + ")");
    for (int p : {0, 1, 2, 4, 5}) {
        c.Expect(c.Coverage(p, {0, 0, 612, 842}) == 0,
                 std::string("the text page has no ") + kPlaneNames[p] + " ink");
    }
}

void CheckPatchesPage(Checker &c, const inkprint::InkLayout &layout, bool grey) {
    const Box cyan = kCyan.Inset(6), greyBox = kGrey.Inset(6), photo = kPhoto.Inset(6);
    if (grey) {
        for (int p : {0, 1, 2, 4, 5}) {
            c.Expect(c.Coverage(p, {0, 0, 612, 842}) == 0,
                     std::string("a greyscale page has no ") + kPlaneNames[p] + " ink");
        }
        c.Expect(c.Coverage(3, cyan) > 0.05, "the cyan patch prints in black");
    } else {
        const double dark = c.Coverage(0, cyan), light = c.Coverage(4, cyan);
        c.Expect(dark + light > 0.3, "the cyan patch inks C and c (" + Figure(dark) + ", " +
                                         Figure(light) + ")");
        for (int p : {1, 2, 3, 5}) {
            c.Expect(c.Coverage(p, cyan) == 0,
                     std::string("the cyan patch has no ") + kPlaneNames[p] + " ink");
        }
        for (int p : {0, 1, 2}) {
            c.Expect(c.Coverage(p, photo) > 0.01,
                     std::string("the picture inks ") + kPlaneNames[p] + " (" +
                         Figure(c.Coverage(p, photo)) + ")");
        }
    }
    // The 50 % grey patch: black alone, as much as the separation asks for.
    float amounts[6] = {};
    const uint8_t pixel[3] = {kGreyLevel, kGreyLevel, kGreyLevel};
    inkprint::SeparatePixel(pixel, inkprint::PixelFormat::kRgb, layout,
                            inkprint::ColourMode::kColour, amounts);
    const double k = c.Coverage(3, greyBox);
    c.Expect(std::abs(k - amounts[3]) < 0.06, "the grey patch's K coverage " + Figure(k) +
                                                   " is close to " + Figure(amounts[3]));
    for (int p : {0, 1, 2, 4, 5}) {
        c.Expect(c.Coverage(p, greyBox) == 0,
                 std::string("the grey patch has no ") + kPlaneNames[p] + " ink");
    }
    // The gradient darkens from left to right.
    double last = -1;
    bool rising = true;
    std::string steps;
    for (int q = 0; q < 4; ++q) {
        const double w = (kGradient.x1 - kGradient.x0) / 4;
        const double v = c.Coverage(3, {kGradient.x0 + q * w + 2, kGradient.top0 + 4,
                                        kGradient.x0 + (q + 1) * w - 2, kGradient.top1 - 4});
        rising = rising && v > last;
        last = v;
        steps += Figure(v) + " ";
    }
    c.Expect(rising, "the gradient's K darkens left to right (" + steps + ")");
    for (int p = 0; p < 6; ++p) {
        c.Expect(c.Coverage(p, kBlank) == 0,
                 std::string("the empty part of the page has no ") + kPlaneNames[p] + " ink");
    }
}

int Check(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string path = argv[2];
    std::string paperName = "a4", qualityName = "normal";
    int dpi = 300, copies = 1;
    bool grey = false, picture = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--paper") paperName = value();
        else if (a == "--dpi") dpi = std::stoi(value());
        else if (a == "--quality") qualityName = value();
        else if (a == "--copies") copies = std::stoi(value());
        else if (a == "--grey") grey = true;
        else if (a == "--picture") picture = true;
        else {
            std::cerr << "test_document: unknown argument " << a << "\n";
            return 2;
        }
    }
    const auto paper = PaperNamed(paperName);
    const auto quality = inkprint::FindQuality(qualityName);
    if (!paper || !quality) {
        std::cerr << "test_document: unknown paper or quality\n";
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::cout << path << ": " << bytes.size() << " bytes\n";
    bool failed = false;
    const auto problems = inkstream::Check(bytes);
    for (const auto &p : problems) {
        std::cout << "  WRONG at byte " << p.offset << ": " << p.message << "\n";
        failed = true;
    }
    const inkstream::StreamReport report = inkstream::ReadStream(bytes);
    const std::size_t pages = picture ? 1 : 2 * std::size_t(copies);
    if (report.pages.size() != pages) {
        std::cout << "  WRONG " << report.pages.size() << " pages, not " << pages << "\n";
        failed = true;
    }
    const int width = int((paper->widthPt - 2 * kMargin) * dpi / 72);
    const int height = int((paper->heightPt - 2 * kMargin) * dpi / 72);
    const inkprint::PageSetup setup = inkprint::SetupForQuality(*quality, width);
    std::size_t textPages = 0;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const inkstream::Page &page = report.pages[i];
        Checker c(page, setup.layout, dpi, int(i + 1));
        c.Expect(page.bandHeight == setup.bandHeight(),
                 "bands of " + std::to_string(page.bandHeight) + " lines");
        // Trailing blank bands are not sent: the rows reach at most the
        // page's length (the log of the filter gives the exact size).
        c.Expect(page.Height() < uint32_t(height + page.bandHeight),
                 "holds " + std::to_string(page.Height()) + " rows for a page of " +
                     std::to_string(height));
        const int planes = grey ? -1 : setup.layout.planeCount;
        if (planes > 0 && !(picture || IsTextPage(c))) {
            c.Expect(page.planeCount == planes,
                     std::to_string(page.planeCount) + " planes selected");
        }
        for (int p = 0; p < page.planeCount; ++p) {
            const std::size_t rowBytes = std::size_t((width * setup.layout.bits[p] + 7) / 8);
            c.Expect(page.width[p] <= rowBytes, std::string(kPlaneNames[p]) + " rows of " +
                                                    std::to_string(page.width[p]) + " bytes");
        }
        if (picture) {
            for (int p : {0, 1, 2}) {
                const double v = c.Coverage(p, {0, 0, paper->widthPt, paper->heightPt});
                c.Expect(v > 0.001, std::string("the picture inks ") + kPlaneNames[p] + " (" +
                                        Figure(v) + ")");
            }
        } else if (IsTextPage(c)) {
            ++textPages;
            CheckTextPage(c);
        } else {
            CheckPatchesPage(c, setup.layout, grey);
        }
        failed = failed || c.failed();
    }
    if (!picture && textPages != std::size_t(copies)) {
        std::cout << "  WRONG " << textPages << " text pages, not " << copies << "\n";
        failed = true;
    }
    std::cout << (failed ? "FAILED\n" : "passed\n");
    return failed ? 1 : 0;
}

int InkBoxes(int argc, char **argv) {
    if (argc < 3) return 2;
    int dpi = 300;
    std::vector<int> depths{2};
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dpi") {
            dpi = std::stoi(argv[i + 1]);
        } else if (a == "--depths") {
            depths.clear();
            std::string list = argv[i + 1];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                depths.push_back(std::stoi(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else {
            std::cerr << "test_document: unknown argument " << a << "\n";
            return 2;
        }
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const inkstream::StreamReport report = inkstream::ReadStream(bytes);
    if (!report.Ok() || report.pages.empty()) {
        std::cerr << "test_document: " << argv[2] << ": not a well-formed stream with pages\n";
        return 1;
    }
    constexpr double kOrigin = 3 / 25.4 * 72;  // the stream's origin, from each edge
    for (const inkstream::Page &page : report.pages) {
        long x0 = -1, x1 = -1, y0 = -1, y1 = -1;
        for (int p = 0; p < page.planeCount; ++p) {
            const int bits = depths[std::min(std::size_t(p), depths.size() - 1)];
            for (uint32_t y = 0; y < page.Height(); ++y) {
                const auto line = page.Line(p, y);
                for (std::size_t x = 0; x < line.size() * 8 / std::size_t(bits); ++x) {
                    const std::size_t bit = x * std::size_t(bits);
                    if (!((line[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1))) continue;
                    x0 = x0 < 0 ? long(x) : std::min(x0, long(x));
                    x1 = std::max(x1, long(x));
                    y0 = y0 < 0 ? long(y) : std::min(y0, long(y));
                    y1 = std::max(y1, long(y));
                }
            }
        }
        if (x0 < 0) {
            std::cout << "blank\n";
            continue;
        }
        const auto pt = [dpi](long px) { return kOrigin + px * 72.0 / dpi; };
        std::printf("%.2f %.2f %.2f %.2f\n", pt(x0), pt(y0), pt(x1 + 1), pt(y1 + 1));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ps" && argc == 3) {
        std::ofstream out(argv[2]);
        WritePostScript(out);
        return out ? 0 : 1;
    }
    if (command == "check") return Check(argc, argv);
    if (command == "inkbox") return InkBoxes(argc, argv);
    std::cerr << "usage: test_document ps OUT.ps | check STREAM [options] | inkbox STREAM "
                 "[options]\n";
    return 2;
}
