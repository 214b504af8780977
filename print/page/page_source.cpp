#include "inkprint/page/page_source.h"

namespace inkprint {

CupsPageSource::CupsPageSource(CupsRasterReader &reader, const RasterFormat &format,
                               const RasterMapping &mapping)
    : reader_(reader), format_(format), mapping_(mapping), line_(format.bytesPerLine) {
    planes_.resize(mapping.layout.planeCount);
    for (int i = 0; i < mapping.layout.planeCount; ++i) {
        planes_[i].resize(PackedRowBytes(format.width, mapping.layout.bits[i]));
    }
}

bool CupsPageSource::ReadRow(int, const uint8_t *planes[6]) {
    if (!reader_.ReadLine(line_.data(), format_.bytesPerLine)) return false;
    uint8_t *out[6] = {};
    for (int i = 0; i < mapping_.layout.planeCount; ++i) {
        out[i] = planes_[i].data();
        planes[i] = out[i];
    }
    SplitRasterLine(format_, mapping_, line_.data(), out);
    ++rowsRead_;
    return true;
}

}  // namespace inkprint
