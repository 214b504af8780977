#include "inkprint/page/planes.h"

namespace inkprint {

PlaneRaster::PlaneRaster(int w, int h, const InkLayout &l) : width(w), height(h), layout(l) {
    planes.resize(l.planeCount);
    for (int i = 0; i < l.planeCount; ++i) {
        planes[i].bits = l.bits[i];
        planes[i].stride = PackedRowBytes(w, l.bits[i]);
        planes[i].data.assign(std::size_t(planes[i].stride) * std::size_t(h), 0);
    }
}

}  // namespace inkprint
