// The quality report: every chart through the real pipeline in every
// quality, measured through the reference printer.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkprint/job/print_quality.h"
#include "inkquality/charts.h"
#include "inkquality/scielab.h"
#include "table.h"

namespace inkquality {

struct ReportOptions {
    std::vector<std::string> charts;                  // chart names, in report order
    std::vector<inkprint::PrintQuality> qualities;
    std::vector<std::string> pictures;                // picture files, measured as charts
    int pictureSide = 1536;                           // larger pictures are shrunk to fit
    bool quick = false;                               // the small charts
    int threads = 0;                                  // 0: one per core
    std::string pngDirectory;                         // simulated prints go here when set
    int pngReduce = 1;
};

class Report {
public:
    explicit Report(const ReportOptions &options);
    ~Report();

    // Measures every chart in every quality; says what it does on `log`.
    void Run(std::ostream &log);
    // The report, in markdown.
    void Write(std::ostream &out) const;

private:
    struct Section {
        std::string title;
        std::string text;
        Table table;
    };
    struct Printed;

    Section &At(const std::string &key);
    void Headline(const std::string &quality, const std::string &figure, std::string text);
    void Measure(const Chart &chart, inkprint::PrintQuality quality, const FloatImage *inputLab);
    void WritePng(const std::string &name, const FloatImage &linear) const;

    void ColourAgainstInput(const Chart &chart, const std::string &quality, Printed &p,
                            const FloatImage &inputLab);
    void GreyRamp(const Chart &chart, const std::string &quality, const Printed &p);
    void PatchColours(const Chart &chart, const std::string &quality, const Printed &p);
    void BlackInk(const Chart &chart, const std::string &quality, const Printed &p);

    ReportOptions options_;
    Scielab scielab_;
    std::unique_ptr<inkprint::WorkerPool> pool_;
    std::vector<std::string> order_;
    std::map<std::string, Section> sections_;
    std::map<std::string, double> maxInk_;                  // by quality
    std::map<std::string, std::pair<int, int>> paleDots_;   // by quality: with black dots, of

    double seconds_ = 0;
};

}  // namespace inkquality
