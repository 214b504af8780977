// ICC profiles, read and evaluated by Little CMS alone.
//
// A profile comes from a picture (embedded), from a user (a file) or is one
// of the colour spaces a raster names (sRGB, sGray, Adobe RGB). Profiles are
// size-limited before Little CMS sees them, and one that Little CMS cannot
// read, or of the wrong class or colour space, is never used: an embedded one
// gives way to the picture's default with a message, a user's is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "inkprint/core/pixels.h"
#include "inkprint/input/picture_reader.h"

namespace inkprint {

// A profile Little CMS has read, shared by the transforms built from it.
class IccProfile {
public:
    enum class Space { kGrey, kRgb, kCmyk, kOther };

    // Reads `bytes` (the profile's description in messages comes from `what`).
    // Throws InputError saying what is wrong: too large, unreadable, or one
    // Little CMS cannot build a transform from.
    static std::shared_ptr<const IccProfile> Read(std::span<const uint8_t> bytes,
                                                  const std::string &what);
    // A file, read whole if it is not larger than kMaxProfileBytes.
    static std::shared_ptr<const IccProfile> ReadFile(const std::string &path);

    // The built-in colour spaces.
    static std::shared_ptr<const IccProfile> Srgb();
    static std::shared_ptr<const IccProfile> SGrey();  // sRGB's white and curve
    static std::shared_ptr<const IccProfile> AdobeRgb();
    // The printer's colour space: sRGB's primaries and white, linear light.
    static std::shared_ptr<const IccProfile> LinearSrgb();
    // CIELAB (D50), to measure colours in.
    static std::shared_ptr<const IccProfile> Lab();

    ~IccProfile();
    IccProfile(const IccProfile &) = delete;
    IccProfile &operator=(const IccProfile &) = delete;

    void *handle() const { return handle_; }  // cmsHPROFILE
    Space space() const { return space_; }
    bool isOutput() const { return output_; }  // an output (printer) class profile
    // "sRGB" for the built-ins, else the profile's description or `what`.
    const std::string &name() const { return name_; }
    // Tells profiles apart in the transform cache: the built-in's name, or
    // the bytes' digest.
    const std::string &key() const { return key_; }

private:
    IccProfile(void *handle, std::string name, std::string key);
    // A built-in profile Little CMS has made (`handle` may be null: it could not).
    static std::shared_ptr<const IccProfile> BuiltIn(void *handle, const char *name);

    void *handle_;
    Space space_ = Space::kOther;
    bool output_ = false;
    std::string name_;
    std::string key_;
};

// What Little CMS last complained of on this thread, as " (...)" for a
// message, or nothing.
std::string LittleCmsComplaint();

// "grey", "RGB", "CMYK" (for messages).
std::string SpaceName(IccProfile::Space space);

// The colour space pixels of a format are in.
IccProfile::Space SpaceOf(PixelFormat format);

}  // namespace inkprint
