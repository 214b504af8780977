// inkband_quality: the quality report. Draws the test charts, prints each
// through the real pipeline in every quality at 600 dpi, looks at the result
// through the reference printer with S-CIELAB and writes the figures as
// markdown tables. See bench/README.md, "Quality report".
#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <malloc.h>

#include "inkband_version.h"
#include "measure.h"

namespace {

// Splits on commas and drops empty items, so "draft,,photo," gives two names. Spaces are kept, so
// " photo" would not match a quality.
std::vector<std::string> SplitList(const std::string &list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

}  // namespace

// Exit codes are 2 for a bad command line or an unknown chart or quality, 1 when the run itself
// fails, and 0 otherwise.
int main(int argc, char **argv) {
    using namespace inkquality;
    CLI::App app{"inkband_quality: the print quality report (reference printer, S-CIELAB at 300 mm)"};
    std::string charts, qualities = "draft,normal,photo,best", output;
    ReportOptions options;
    bool list = false;
    app.add_option("--charts", charts, "comma-separated charts to measure (default: all; see --list)");
    app.add_option("--qualities", qualities, "comma-separated qualities: draft, normal, photo, best")
        ->capture_default_str();
    app.add_option("--picture", options.pictures, "a picture file to measure as one more chart (repeatable)");
    app.add_option("--picture-size", options.pictureSide,
                   "pictures larger than this many pixels a side are shrunk to it (1 pixel = 1 dot at 600 dpi)")
        ->capture_default_str()
        ->check(CLI::Range(16, 30000));
    app.add_flag("--quick", options.quick, "small charts with few patches (for CI)");
    app.add_option("--threads", options.threads, "threads (0: one per core)")->check(CLI::Range(0, 1024));
    app.add_option("--png", options.pngDirectory,
                   "write what each print looks like through the reference printer as PNGs into this directory");
    app.add_option("--png-reduce", options.pngReduce,
                   "average N x N printed pixels into one PNG pixel (in linear light)")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    app.add_option("--spectra", options.spectraFile,
                   "write the flat patches' radially averaged power spectra and anisotropy as CSV to this file");
    app.add_option("-o,--output", output, "write the report to this file (default: standard output)");
    app.add_flag("--list", list, "list the charts and stop");
    app.set_version_flag("--version", std::string("inkband_quality ") + INKBAND_VERSION);
    // CLI11_PARSE returns from main itself on a parse error, --help or --version, before anything
    // below runs.
    CLI11_PARSE(app, argc, argv);
    // The measurements take and give back pictures of many megabytes, chart
    // after chart: keep the memory instead of handing it back to the system
    // and faulting it in afresh each time (a third of the run time otherwise).
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);

    const auto &names = ChartNames();
    if (list) {
        // Each chart is built twice, in its quick form, only to read its name and its description.
        for (const auto name : names) std::cout << MakeChart(name, true).name << ": " << MakeChart(name, true).description << '\n';
        return 0;
    }
    // With no --charts every chart is measured, in ChartNames order. Each name is checked before
    // any work starts, and an unknown one ends the run with 2.
    options.charts = charts.empty() ? std::vector<std::string>(names.begin(), names.end()) : SplitList(charts);
    for (const auto &name : options.charts) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            std::cerr << "inkband_quality: no chart named '" << name << "' (--list lists them)\n";
            return 2;
        }
    }
    // Qualities are measured in the order given, duplicates included.
    for (const auto &name : SplitList(qualities)) {
        const auto quality = inkprint::FindQuality(name);
        if (!quality) {
            std::cerr << "inkband_quality: no quality named '" << name << "' (draft, normal, photo, best)\n";
            return 2;
        }
        options.qualities.push_back(*quality);
    }
    // A list made only of commas, such as ",", leaves no quality, and that is a usage error too.
    if (options.qualities.empty()) {
        std::cerr << "inkband_quality: no quality to measure\n";
        return 2;
    }
    // The PNG directory is made before measuring, so a path that cannot be created fails at once
    // with 1 rather than at the first picture written.
    if (!options.pngDirectory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.pngDirectory, ec);
        if (ec) {
            std::cerr << "inkband_quality: cannot make " << options.pngDirectory << ": " << ec.message() << '\n';
            return 1;
        }
    }
    // Any exception from here on ends the run with 1, for example a picture that will not open or
    // a PNG or spectra file that cannot be written. Progress goes to standard error, so standard
    // output carries only the report.
    try {
        Report report(options);
        std::cerr << "inkband_quality: measuring\n";
        report.Run(std::cerr);
        if (output.empty()) {
            report.Write(std::cout);
        } else {
            std::ofstream file(output);
            report.Write(file);
            // A file that failed to open leaves the stream failed, so this test catches that case
            // as well as a failed write.
            if (!file.flush()) {
                std::cerr << "inkband_quality: cannot write " << output << '\n';
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "inkband_quality: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
