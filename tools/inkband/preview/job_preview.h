// Preview pictures drawn while a job prints (inkband print --preview): every
// row the library takes is copied for a thread of the preview's own, which
// draws each page a few rows at a time into a PNG file. The picture is the
// one inkstream::WritePreviewPngs draws from the job's stream afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "inkprint/job/print_job.h"
#include "inkstream/render.h"

namespace inkband::tool {

class JobPreview : public inkprint::PageObserver {
public:
    // Draws every page at a reduction of `scale` (printed pixels per picture
    // pixel along each side) into the file pathOf(page) names (0-based),
    // which is asked for on the drawing thread as the page begins.
    JobPreview(int scale, std::function<std::string(std::size_t page)> pathOf);
    // Stops drawing; a picture not finished is removed.
    ~JobPreview() override;
    JobPreview(const JobPreview &) = delete;
    JobPreview &operator=(const JobPreview &) = delete;

    void BeginPage(const inkprint::InkLayout &layout, int width, int height) override;
    void Row(int32_t row, int width, const uint8_t *const planes[6]) override;
    void EndPage() override;

    // Waits until every page is drawn: the files written, the pages drawn
    // short and why, or the first error.
    inkstream::PreviewResult Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The options that draw the pages of a job's stream as the job printed them
// (each page's depths and size from `result`) at a reduction of `scale`:
// what a preview drawn from the stream afterwards takes.
inkstream::PreviewOptions StreamPreviewOptions(const inkprint::PrintResult &result, int scale);

}  // namespace inkband::tool
