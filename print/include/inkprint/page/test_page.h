// The built-in test page, drawn in RGB at the printer's resolution a band of
// rows at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "inkprint/core/image.h"
#include "inkprint/input/picture_reader.h"
#include "inkprint/page/geometry.h"

namespace inkprint {

// Draws the test page at `size` pixels for a printer of `dpi` dots per inch:
// a title, colour bars, a grey ramp and colour ramps, a stepped grey wedge, a
// blank gap several bands tall, fine lines one pixel wide, rows of small
// text-like marks and a photo-like gradient picture. Any band of rows can be
// drawn on its own, and looks as it does on the whole page.
class TestPageRenderer {
public:
    TestPageRenderer(PixelSize size, int dpi);
    PixelSize size() const { return size_; }
    // Draws rows [first, first + count) as RGB into `out`, each row `stride`
    // bytes after the one before.
    void DrawRows(int first, int count, uint8_t *out, std::ptrdiff_t stride) const;

private:
    PixelSize size_;
    int dpi_;
};

// The test page as a picture read from the top, a band of rows at a time.
std::unique_ptr<PictureReader> OpenTestPage(PixelSize size, int dpi);

// The whole test page at once (it takes size.width * size.height * 3 bytes).
RgbImage MakeTestPage(PixelSize size, int dpi);

// Rows of the blank gap: [first, first + count). Every pixel there is white.
struct RowSpan {
    int first = 0;
    int count = 0;
};
RowSpan TestPageBlankGap(PixelSize size, int dpi);

}  // namespace inkprint
