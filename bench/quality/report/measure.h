// The quality report: every chart through the real pipeline in every
// quality, and the halftone charts through two baseline halftoners too, all
// seen through the reference printer.
#pragma once

#include <array>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "inkprint/core/worker_pool.h"
#include "inkprint/job/print_quality.h"
#include "inkquality/charts.h"
#include "inkquality/halftone_stats.h"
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
    std::string spectraFile;                          // flat patches' spectra (CSV) when set
};

// Who halftones: the print pipeline, or one of the baselines.
enum class Halftoner { kPipeline, kFloydSteinberg, kBlueNoise };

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
    // One chart in one quality by one halftoner, and how it looks.
    struct Printed;
    // The figures of one quality and halftoner the headline gathers.
    struct Worst {
        double anisotropy = -std::numeric_limits<double>::infinity();
        double rows = -std::numeric_limits<double>::infinity();
        double coverage = 0;  // the error farthest from 0, signed
        int firstDot = -1;
        double missing = -std::numeric_limits<double>::infinity();
        std::map<int, double> greyGrain;  // by percent
        double riseCyan = 0, riseMagenta = 0;
        double skinDarkEnd = -1;
    };

    Section &At(const std::string &key);
    void Headline(const std::string &quality, const std::string &figure, std::string text);
    void Measure(const Chart &chart, inkprint::PrintQuality quality, const FloatImage *inputLab);
    void WritePng(const std::string &name, const FloatImage &linear) const;
    void ComposeHeadline();
    void WriteSpectrum(const Printed &p, const Patch &patch, const std::string &field, const Spectrum &s);

    // Colour.
    void ColourAgainstInput(const Printed &p, const FloatImage &inputLab, const FloatImage &contoneLab);
    void GreyRamp(const Printed &p);
    void PatchColours(const Printed &p, const std::vector<float> &deltaE);
    void BlackInk(const Printed &p);
    void InkTotals(const Chart &chart, const std::string &quality, const InkAmounts &amounts);
    // Halftoning.
    void FlatPatches(const Printed &p);
    void FirstDots(const Printed &p);
    void HandOver(const Printed &p);
    void DotColour(const Printed &p, const FloatImage *contoneLab);

    ReportOptions options_;
    Scielab scielab_;
    std::unique_ptr<inkprint::WorkerPool> pool_;
    std::vector<std::string> order_;
    std::map<std::string, Section> sections_;
    std::map<std::string, double> maxInk_;                 // by quality
    std::map<std::string, std::pair<int, int>> paleDots_;  // by quality: with black dots, of
    std::map<std::string, std::array<Worst, 3>> worst_;    // by quality, by halftoner
    std::ofstream spectra_;
    double seconds_ = 0;
};

}  // namespace inkquality
