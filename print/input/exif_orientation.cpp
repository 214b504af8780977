// The orientation tag of an EXIF block, read with libexif.
#include <libexif/exif-data.h>

#include <memory>

#include "picture_decoders.h"

namespace inkprint {

int ExifOrientation(const uint8_t *data, std::size_t length) {
    if (length > 0xFFFF) return 1;  // no APP1 marker is longer
    std::unique_ptr<ExifData, void (*)(ExifData *)> exif(
        exif_data_new_from_data(data, static_cast<unsigned>(length)), exif_data_unref);
    if (!exif) return 1;
    ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || !entry->data ||
        entry->size < 2) {
        return 1;
    }
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace inkprint
