/*
 * Builds the pipeline benchmarks' input pages once in a temporary directory and runs the external
 * programs that the benchmarks time. MakeInputs writes a synthetic photo JPEG and two PostScript
 * pages. It then has Ghostscript render each page twice through RunChild: once with the
 * GhostscriptRasterArgs settings, and once with three of those arguments swapped. It also compiles
 * a sample PPD when ppdc succeeds, and renders the text page back to a JPEG. Inputs caches the
 * result in a function-local static. RunChild writes its peak-memory file into that same
 * directory, so it relies on MakeInputs having set gInputDir first.
 */
#include "pipeline_inputs.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {
namespace {

// The photo's size in pixels; the ratio 6800/4800 also sets the printed height in PhotoPostScript.
constexpr int kPhotoWidth = 4800;
constexpr int kPhotoHeight = 6800;

// One row of a photo-like picture: smooth colour fields, a few soft-edged
// shapes, fine texture and sensor-like noise.
void PhotoRow(int y, std::vector<uint8_t> &row, uint32_t &seed) {
    const double v = double(y) / kPhotoHeight;
    for (int x = 0; x < kPhotoWidth; ++x) {
        const double u = double(x) / kPhotoWidth;
        // The generator advances once per pixel, and the caller carries seed from row to row, so
        // the picture is only reproducible when rows are made in order from the same starting
        // seed.
        seed = seed * 1664525u + 1013904223u;
        // The top 8 bits of the state give noise in [-0.5, 0.5]; scaled by 18 below, that is at
        // most about ±9 levels.
        const double noise = double(seed >> 24) / 255.0 - 0.5;
        double r = 120 + 90 * std::sin(u * 5.1 + v * 2.3) + 25 * std::sin(u * 61 + v * 17);
        double g = 110 + 80 * std::sin(v * 6.7 - u * 1.9 + 1) + 20 * std::cos(u * 43 - v * 29);
        double b = 130 + 100 * std::cos((u - 0.4) * (v - 0.3) * 30);
        const double dx = u - 0.6, dy = v - 0.35;
        // The radius is sqrt(0.02) ≈ 0.141 in normalised units; u and v are normalised separately,
        // so on the 4800×6800 grid the ball is about 679 pixels across by 962 down.
        if (dx * dx + dy * dy < 0.02) r = r * 0.4 + 150, g = g * 0.4 + 40, b *= 0.3;  // a red ball
        // The ground's edge waves between v = 0.70 and v = 0.80.
        if (v > 0.75 + 0.05 * std::sin(u * 9)) r *= 0.35, g = g * 0.5 + 40, b *= 0.3;   // dark ground
        uint8_t *p = &row[std::size_t(x) * 3];
        // The sums can leave 0..255: red can reach 120 − 90 − 25 − 9 = −4, which the clamp turns
        // into 0 rather than letting the conversion wrap.
        p[0] = uint8_t(std::clamp(r + 18 * noise, 0.0, 255.0));
        p[1] = uint8_t(std::clamp(g + 18 * noise, 0.0, 255.0));
        p[2] = uint8_t(std::clamp(b + 18 * noise, 0.0, 255.0));
    }
}

void WritePhotoJpeg(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = kPhotoWidth;
    c.image_height = kPhotoHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults picks its defaults from in_color_space, so it has to come after that field
    // is set.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(std::size_t(kPhotoWidth) * 3);
    uint32_t seed = 1;
    // next_scanline rises by one with each written row, so it serves both as the loop counter and
    // as the row index passed to PhotoRow.
    while (c.next_scanline < c.image_height) {
        PhotoRow(int(c.next_scanline), row, seed);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Finishing flushes the last compressed data to the file, so it must come before the object is
    // destroyed and the file is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

void WriteText(const std::string &path, const std::string &text) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fclose(file);
}

// A4, the picture fitted to the area inside 5 mm margins and placed at its
// top left, as inkband print places it.
std::string PhotoPostScript(const std::string &jpeg) {
    const double mm = 72 / 25.4;
    // Width 200 mm is about 566.93 pt (A4's 210 mm minus two 5 mm margins); times 6800/4800 that
    // gives a height of about 803.15 pt, which fits inside the 813.54 pt between the margins.
    const double width = 200 * mm, height = width * kPhotoHeight / kPhotoWidth;
    char text[1024];
    // The translate puts the image's bottom-left corner at (14.17, 24.57), and the scale maps the
    // unit square onto the picture. The negative ImageMatrix entry makes the JPEG's first row
    // print at the top. DCTDecode reads the JPEG file itself, so the path must be valid inside a
    // PostScript string.
    std::snprintf(text, sizeof text,
                  "%%!PS-Adobe-3.0\n"
                  "<< /PageSize [595.28 841.89] >> setpagedevice\n"
                  "/DeviceRGB setcolorspace\n"
                  "%.3f %.3f translate %.3f %.3f scale\n"
                  "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8\n"
                  "   /Decode [0 1 0 1 0 1] /ImageMatrix [%d 0 0 -%d 0 %d]\n"
                  "   /DataSource (%s) (r) file /DCTDecode filter >> image\n"
                  "showpage\n",
                  5 * mm, 841.89 - 5 * mm - height, width, height, kPhotoWidth, kPhotoHeight,
                  kPhotoWidth, kPhotoHeight, kPhotoHeight, jpeg.c_str());
    return text;
}

// A4 of running text: a heading, then lines of 10-point serif text, every
// twelfth line a coloured sans-serif heading.
std::string TextPostScript() {
    // Lines step down 12.5 pt from y = 770 until y drops below 40, which gives 59 lines. Each line
    // with n % 12 == 11 (the 12th, 24th, and so on) is drawn in red Helvetica-Bold.
    return "%!PS-Adobe-3.0\n"
           "<< /PageSize [595.28 841.89] >> setpagedevice\n"
           "/line (The quick brown fox jumps over the lazy dog; pack my box with five dozen "
           "liquor jugs. 0123456789) def\n"
           "/Helvetica-Bold findfont 20 scalefont setfont 0 0 0.6 setrgbcolor\n"
           "40 800 moveto (Benchmark page of running text) show\n"
           "/y 770 def /n 0 def\n"
           "{ y 40 lt { exit } if\n"
           "  n 12 mod 11 eq\n"
           "  { /Helvetica-Bold findfont 12 scalefont setfont 0.7 0 0 setrgbcolor }\n"
           "  { /Times-Roman findfont 10 scalefont setfont 0 setgray } ifelse\n"
           "  40 y moveto line show\n"
           "  /y y 12.5 sub def /n n 1 add def } loop\n"
           "showpage\n";
}

std::string Make(const std::string &dir, const std::string &name) { return dir + "/" + name; }

// Any nonzero status fails, including the −1 that RunChild reports for a child that did not exit
// normally.
void Check(const ChildRun &run, const std::string &what) {
    if (run.status != 0) throw std::runtime_error("benchmark input: " + what + " failed");
}

// A six-colour photo printer of CUPS's sample ESC/P driver (model number 3,
// EPSON_PHOTO in CUPS's epson.h), taking 1-bit KCMYcm at 720 dpi.
constexpr const char *kSampleDriver = R"(#include <font.defs>
#include <media.defs>
#include <epson.h>
Font *
Manufacturer "Epson"
Version 1.0
{
  ModelName "Stylus Photo Sample"
  Attribute NickName "" "Stylus Photo sample"
  PCFileName "sample.ppd"
  DriverType epson
  ModelNumber $EPSON_PHOTO
  ManualCopies Yes
  ColorDevice Yes
  HWMargins 0 0 0 0
  *ColorModel KCMYcm/Six kcmycm chunky 0
  *Resolution - 1 0 0 0 720dpi
  *MediaSize A4
}
)";

// Shared by MakeInputs, which sets it, RemoveInputs, which deletes it at exit, and RunChild, which
// keeps its peak file inside it.
std::string gInputDir;

void RemoveInputs() {
    if (!gInputDir.empty()) std::filesystem::remove_all(gInputDir);
}

PipelineInputs MakeInputs() {
    // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern then holds the
    // real path.
    char pattern[] = "/tmp/inkband-pipeline-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
    PipelineInputs in;
    in.dir = pattern;
    // Set before the first RunChild below, which needs the directory, and before anything here can
    // throw; the exit handler then removes even a half-made directory.
    gInputDir = in.dir;
    std::atexit(RemoveInputs);
    in.photo = {Make(in.dir, "photo.jpg"), Make(in.dir, "photo.ps"), Make(in.dir, "photo.ras"),
                Make(in.dir, "photo-kcmycm1.ras")};
    in.text = {Make(in.dir, "text.jpg"), Make(in.dir, "text.ps"), Make(in.dir, "text.ras"),
               Make(in.dir, "text-kcmycm1.ras")};
    WritePhotoJpeg(in.photo.jpeg);
    WriteText(in.photo.postscript, PhotoPostScript(in.photo.jpeg));
    WriteText(in.text.postscript, TextPostScript());
    for (const PageFiles *page : {&in.photo, &in.text}) {
        Check(RunChild(GhostscriptRasterArgs(page->postscript, page->raster)), page->postscript);
        std::vector<std::string> halftoned = GhostscriptRasterArgs(page->postscript, page->halftoned);
        for (std::string &a : halftoned) {
            // These comparisons must match the exact strings GhostscriptRasterArgs returns; if one
            // of those strings changes, the halftoned render quietly keeps that argument's 8-bit
            // setting.
            if (a == "-dcupsColorSpace=6") a = "-dcupsColorSpace=9";
            if (a == "-dcupsBitsPerColor=8") a = "-dcupsBitsPerColor=1";
            if (a == "-r600") a = "-r720";
        }
        Check(RunChild(halftoned), page->postscript + " (halftoned)");
    }
    WriteText(Make(in.dir, "sample.drv"), kSampleDriver);
    // A failed ppdc is not fatal: samplePpd then stays empty, and the benchmarks that need it can
    // check for that.
    if (RunChild({"ppdc", "-d", in.dir, Make(in.dir, "sample.drv")}).status == 0) {
        in.samplePpd = Make(in.dir, "sample.ppd");
    }
    // The text page as a picture: Ghostscript's own render of it, 600 dpi.
    Check(RunChild({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=jpeg", "-dJPEGQ=90",
                    "-r600", "-sOutputFile=" + in.text.jpeg, in.text.postscript}),
          "the text page's JPEG");
    return in;
}

}  // namespace

const PipelineInputs &Inputs() {
    // Built on the first call only, so the few seconds of setup fall on whichever benchmark first
    // asks for a page.
    static const PipelineInputs inputs = MakeInputs();
    return inputs;
}

// Capture-free lambdas convert to the function pointers that PipelinePage holds, so registering
// benchmarks does not build the files until a page is actually fetched.
const PipelinePage kPipelinePages[2] = {{"photo", [] { return &Inputs().photo; }},
                                {"text", [] { return &Inputs().text; }}};

// Each iteration runs the command once. If a run fails, the function returns before setting the
// counter. peak_MB holds the last iteration's figure, not the largest.
void TimeChild(benchmark::State &state, const std::vector<std::string> &command,
               const std::string &what) {
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = RunChild(command);
        if (run.status != 0) {
            state.SkipWithError((what + " failed").c_str());
            return;
        }
        // This only takes effect when the benchmark is registered with manual timing.
        state.SetIterationTime(run.seconds);
        peak = run.peakMegabytes;
    }
    state.counters["peak_MB"] = peak;
}

std::vector<std::string> GhostscriptRasterArgs(const std::string &postscript,
                                               const std::string &output) {
    // The page's own directory, with a trailing slash, is allowed for reading so that -dSAFER
    // still lets the photo's PostScript open its JPEG next to it.
    const std::string dir = std::filesystem::path(postscript).parent_path().string();
    return {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "--permit-file-read=" + dir + "/",
            "-sDEVICE=cups", "-dcupsColorSpace=6", "-dcupsBitsPerColor=8", "-r600",
            "-sOutputFile=" + output, postscript};
}

ChildRun RunChild(const std::vector<std::string> &command) {
    // GNU time runs the program and writes its peak resident set. Measured
    // here, a child forked from this process would count this process's
    // pages as its own until it calls exec.
    const std::string peakFile = gInputDir + "/peak.txt";
    // GNU time's %M is the peak resident set in kilobytes, written with -o to a file so it does
    // not mix with the program's own output.
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The clock starts before fork, so the measured time includes forking, GNU time's startup and
    // exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        execvp(args[0], args.data());
        // _exit skips the atexit handlers; a normal exit here would run RemoveInputs in the child
        // and delete the input directory.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal reports −1, which Check and TimeChild both treat as failure.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // If the file is missing, peakMegabytes stays 0. Each run overwrites the same file.
    if (FILE *file = std::fopen(peakFile.c_str(), "r")) {
        // The last line holds the figure (GNU time puts a note above it for a failed program).
        char line[256];
        long kilobytes = 0;
        while (std::fgets(line, sizeof line, file)) kilobytes = std::atol(line);
        std::fclose(file);
        // For example, a last line of "52340" gives 52340 / 1024 ≈ 51.11 MB.
        run.peakMegabytes = kilobytes / 1024.0;
    }
    return run;
}

}  // namespace bench
