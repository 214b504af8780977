// Making test pictures with the libraries that read them: PNG with libpng,
// JPEG with libjpeg, TIFF with libtiff.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

// ------------------------------------------------------------------ PNG

struct PngPicture {
    int width = 0;
    int height = 0;
    // Both go unchanged to png_set_IHDR, and `rows` must match them, because EncodePng steps
    // through it by libpng's row size for this type and depth.
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> rows{};              // as PNG stores them: packed, 16 bits big-endian
    std::vector<png_color> palette{};
    std::vector<uint8_t> paletteAlpha{};      // tRNS of a palette picture
    std::optional<png_color_16> keyColour{};  // tRNS of a grey or RGB picture
    std::size_t textZeros = 0;              // a zTXt chunk that inflates to this many bytes
    bool headerOnly = false;                // the signature and IHDR, nothing more
    std::vector<uint8_t> profile{};         // an ICC profile in an iCCP chunk
};

// Builds the PNG in memory. The header and any optional chunks are set on `info`, png_write_info
// emits them, and then the rows and IEND follow unless headerOnly is set.
inline std::vector<uint8_t> EncodePng(const PngPicture &p) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string text;  // outlives the write
    // libpng reports an error by jumping back here with a nonzero result, so the structs are
    // destroyed and an exception is thrown instead of returning half-written bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test picture");
    }
    // Each piece libpng writes is appended to `bytes`, reached through the io pointer; no flush
    // function is given.
    png_set_write_fn(
        png, &bytes,
        [](png_structp s, png_bytep data, png_size_t length) {
            auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(s));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.bitDepth, p.colourType,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) {
        png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
    }
    // A palette picture's tRNS holds one alpha value per palette entry, while a grey or RGB
    // picture's tRNS holds a single key colour, so a picture uses one form or the other.
    if (!p.paletteAlpha.empty()) {
        png_set_tRNS(png, info, p.paletteAlpha.data(), static_cast<int>(p.paletteAlpha.size()),
                     nullptr);
    }
    if (p.keyColour) {
        png_color_16 key = *p.keyColour;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (!p.profile.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, p.profile.data(),
                     png_uint_32(p.profile.size()));
    }
    png_text chunk{};
    // A run of textZeros identical characters compresses to a small zTXt chunk that still inflates
    // to textZeros bytes; `chunk` only points into `text`.
    if (p.textZeros) {
        text.assign(p.textZeros, '0');
        chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
        chunk.key = const_cast<char *>("Comment");
        chunk.text = text.data();
        chunk.text_length = text.size();
        png_set_text(png, info, &chunk, 1);
    }
    png_write_info(png, info);
    if (!p.headerOnly) {
        // p.rows must hold height × rowBytes bytes. For example, 5 pixels of 2-bit grey take 10
        // bits, so rowBytes is 2 and a height of 5 needs 10 bytes.
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<png_bytep> rows(static_cast<std::size_t>(p.height));
        for (int y = 0; y < p.height; ++y) {
            rows[y] = const_cast<png_bytep>(p.rows.data()) + rowBytes * y;
        }
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// ------------------------------------------------------------------ JPEG

struct JpegPicture {
    int width = 0;
    int height = 0;
    // jpeg_set_colorspace converts the samples from `given` to `stored`, for example RGB samples
    // stored as YCbCr, or CMYK samples stored as YCCK.
    J_COLOR_SPACE given = JCS_RGB;   // the samples: JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;
    bool adobeMarker = true;         // CMYK and YCCK: write Adobe's APP14
    bool progressive = false;
    int orientation = 0;             // an EXIF block with this orientation; 0: none
    bool littleEndianExif = false;
    std::vector<uint8_t> samples{};
    std::vector<uint8_t> profile{};  // an ICC profile in APP2 markers
};

// An EXIF block holding nothing but an orientation.
inline std::vector<uint8_t> ExifBlock(int orientation, bool littleEndian) {
    const auto u16 = [&](std::vector<uint8_t> &v, unsigned x) {
        if (littleEndian) {
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
        } else {
            v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
        }
    };
    const auto u32 = [&](std::vector<uint8_t> &v, unsigned x) {
        // A 32-bit value is written as two 16-bit halves in the chosen order. For 8, little-endian
        // gives 08 00 00 00 and big-endian gives 00 00 00 08.
        littleEndian ? (u16(v, x & 0xFFFF), u16(v, x >> 16)) : (u16(v, x >> 16), u16(v, x & 0xFFFF));
    };
    std::vector<uint8_t> v = {'E', 'x', 'i', 'f', 0, 0};
    v.insert(v.end(), littleEndian ? std::initializer_list<uint8_t>{'I', 'I'}
                                   : std::initializer_list<uint8_t>{'M', 'M'});
    // 42 is the TIFF header's magic number. The directory offset of 8 counts from the byte-order
    // mark and points just past the 8-byte header.
    u16(v, 42);
    u32(v, 8);        // the first directory
    u16(v, 1);        // one entry:
    u16(v, 0x0112);   // Orientation
    u16(v, 3);        // SHORT
    u32(v, 1);        // one of them
    u16(v, unsigned(orientation));
    // A SHORT value fills only the first two bytes of the entry's four-byte value field, so two
    // zero bytes pad it.
    u16(v, 0);
    u32(v, 0);        // no next directory
    return v;
}

// Compresses into a buffer that jpeg_mem_dest allocates and grows, then copies it into a vector
// and frees it.
inline std::vector<uint8_t> EncodeJpeg(const JpegPicture &p) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error handler ends the process on a fatal error, so a failed encode stops
    // the test run rather than throwing.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    // Grey has 1 component and RGB has 3; any other `given` value is taken as 4 (CMYK).
    cinfo.input_components = p.given == JCS_GRAYSCALE ? 1 : p.given == JCS_RGB ? 3 : 4;
    cinfo.in_color_space = p.given;
    // jpeg_set_defaults needs in_color_space already set and resets the colour space, sampling and
    // quality, so the later settings must come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, p.stored);
    cinfo.write_Adobe_marker = p.adobeMarker && (p.stored == JCS_CMYK || p.stored == JCS_YCCK);
    // Runs after jpeg_set_colorspace, which sets its own sampling factors. Setting them all to 1
    // keeps full-resolution chroma.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;  // 4:4:4
    }
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (p.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written between jpeg_start_compress and the first scanline.
    if (p.orientation) {
        const std::vector<uint8_t> exif = ExifBlock(p.orientation, p.littleEndianExif);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!p.profile.empty()) {
        jpeg_write_icc_profile(&cinfo, p.profile.data(), unsigned(p.profile.size()));
    }
    // `samples` holds height rows of 8-bit samples, interleaved by component.
    const std::size_t rowBytes = std::size_t(p.width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.samples.data() + rowBytes * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// ------------------------------------------------------------------ TIFF

struct TiffPicture {
    int width = 0;
    int height = 0;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samplesPerPixel = 3;
    uint16_t bits = 8;
    std::vector<uint16_t> extraSamples{};   // e.g. EXTRASAMPLE_UNASSALPHA
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    int rowsPerStrip = 2;
    int tileSide = 0;                     // tiles of this side (a multiple of 16); 0: strips
    uint16_t orientation = ORIENTATION_TOPLEFT;
    std::vector<uint16_t> colourMap{};      // red, green, blue entries of a palette picture
    std::vector<uint8_t> samples{};         // interleaved rows; 16 bits in the machine's order
    std::vector<uint8_t> profile{};         // an ICC profile in its tag
};

// Tags are set first, then the pixels are written either as tiles or as scanlines in strips. Write
// failures are gathered in `ok` and reported only after TIFFClose.
inline void WriteTiff(const std::string &path, const TiffPicture &p) {
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("cannot create " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, p.orientation);
    if (!p.profile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(p.profile.size()), p.profile.data());
    }
    if (!p.extraSamples.empty()) {
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()),
                     p.extraSamples.data());
    }
    if (!p.colourMap.empty()) {
        // colourMap holds three equal runs, red then green then blue. A 2-bit palette, for
        // example, has 12 values, so n = 4.
        const std::size_t n = p.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, p.colourMap.data(), p.colourMap.data() + n,
                     p.colourMap.data() + 2 * n);
    }
    // Whole bytes per pixel: 3 samples of 16 bits give 6 bytes.
    const std::size_t pixelBytes = std::size_t(p.samplesPerPixel) * p.bits / 8;
    const std::size_t rowBytes = pixelBytes * p.width;
    bool ok = true;
    if (p.tileSide) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(p.tileSide));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(p.tileSide));
        std::vector<uint8_t> tile(pixelBytes * p.tileSide * p.tileSide);
        for (int ty = 0; ty < p.height; ty += p.tileSide) {
            for (int tx = 0; tx < p.width; tx += p.tileSide) {
                // Each tile is cleared first, so the parts of edge tiles that lie past the picture
                // are written as zeros.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(p.height, ty + p.tileSide); ++y) {
                    // The columns of this tile that lie inside the picture: a width of 40 with a
                    // tileSide of 16 gives 8 at tx = 32.
                    const int across = std::min(p.width, tx + p.tileSide) - tx;
                    std::copy_n(p.samples.data() + rowBytes * y + pixelBytes * tx,
                                pixelBytes * across,
                                tile.data() + pixelBytes * p.tileSide * (y - ty));
                }
                // Once a write has failed, `&&` skips the rest of the writes.
                ok = ok && TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
            }
        }
    } else {
        // Strips of rowsPerStrip rows are used only when tileSide is 0.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rowsPerStrip));
        std::vector<uint8_t> row(rowBytes);
        if (p.planar == PLANARCONFIG_CONTIG) {
            for (int y = 0; y < p.height; ++y) {
                // Each row is copied into a writable buffer, because TIFFWriteScanline takes a
                // non-const pointer.
                row.assign(p.samples.data() + rowBytes * y, p.samples.data() + rowBytes * (y + 1));
                ok = ok && TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
            }
        } else {
            // Plane by plane, 8-bit samples.
            for (uint16_t s = 0; s < p.samplesPerPixel; ++s) {
                for (int y = 0; y < p.height; ++y) {
                    const uint8_t *in = p.samples.data() + rowBytes * y;
                    // Takes sample s of each pixel, one byte each, so only the first `width` bytes
                    // of `row` are filled.
                    for (int x = 0; x < p.width; ++x) row[x] = in[x * p.samplesPerPixel + s];
                    // In separate-plane layout the last argument selects plane s, so all rows of
                    // one plane are written before the next plane begins.
                    ok = ok && TIFFWriteScanline(tiff, row.data(), uint32_t(y), s) >= 0;
                }
            }
        }
    }
    TIFFClose(tiff);
    if (!ok) throw std::runtime_error("libtiff could not write " + path);
}
