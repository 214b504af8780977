// The built-in test page, drawn in RGB at the printer's resolution.
#pragma once

#include "image.h"
#include "page_fit.h"

namespace inkprint {

// Draws the test page at `size` pixels for a printer of `dpi` dots per inch:
// a title, colour bars, a grey ramp and colour ramps, a stepped grey wedge, a
// blank gap several bands tall, fine lines one pixel wide, rows of small
// text-like marks and a photo-like gradient picture.
RgbImage MakeTestPage(PixelSize size, int dpi);

// Rows of the blank gap: [first, first + count). Every pixel there is white.
struct RowSpan {
    int first = 0;
    int count = 0;
};
RowSpan TestPageBlankGap(PixelSize size, int dpi);

}  // namespace inkprint
