/*
 * Loads ICC colour profiles through Little CMS, from memory or from a file, and builds a few
 * standard profiles in code. Read checks the size and opens the bytes. It admits only input,
 * display, output or colour-space profiles whose connection space is XYZ or Lab and whose device
 * space is grey, RGB or CMYK; anything else is closed and thrown as an InputError. Each IccProfile
 * owns its Little CMS handle, closes it when destroyed and is handed out as a shared pointer to
 * const. Little CMS's error messages are kept per thread, so a failed read can quote the library's
 * own reason.
 */
#include "inkprint/colour/icc_profile.h"

#include <lcms2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

#include "inkprint/core/errors.h"

namespace inkprint {
namespace {

// Little CMS's last complaint on this thread, for the message that follows it.
thread_local std::string gLastComplaint;

// Installed as Little CMS's log handler; each message overwrites the last, and a null text is
// stored as empty.
void OnComplaint(cmsContext, cmsUInt32Number, const char *text) {
    gLastComplaint = text ? text : "";
}

void ListenToLittleCms() {
    static std::once_flag once;
    // call_once installs the handler a single time even when several threads read profiles at
    // once.
    std::call_once(once, [] { cmsSetLogErrorHandler(OnComplaint); });
}

// A profile's header fields as plain numbers: a hostile profile may hold
// any value there, which the enumerations do not name.
uint32_t ColourSpaceOf(cmsHPROFILE h) { return static_cast<uint32_t>(cmsGetColorSpace(h)); }
uint32_t PcsOf(cmsHPROFILE h) { return static_cast<uint32_t>(cmsGetPCS(h)); }
uint32_t DeviceClassOf(cmsHPROFILE h) { return static_cast<uint32_t>(cmsGetDeviceClass(h)); }

// Only the three device spaces printed here get their own value; every other signature maps to
// kOther, which Read rejects.
IccProfile::Space SpaceOfSignature(uint32_t space) {
    switch (space) {
        case cmsSigGrayData: return IccProfile::Space::kGrey;
        case cmsSigRgbData: return IccProfile::Space::kRgb;
        case cmsSigCmykData: return IccProfile::Space::kCmyk;
        default: return IccProfile::Space::kOther;
    }
}

std::string Description(cmsHPROFILE handle) {
    char text[256] = {};
    const cmsUInt32Number n =
        cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", text, sizeof text);
    // The zeroed buffer and strlen take the text up to its terminator; a result of zero leaves the
    // name empty, so Read falls back to the caller's label.
    std::string name(text, n > 0 ? std::strlen(text) : 0);
    // Only what prints plainly in a message.
    for (char &c : name) {
        // A newline or any byte above 0x7E becomes '?', so the name stays on one printable line.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return name;
}

// Read calls this only for classes outside the four it accepts, so those four need no name here.
std::string DeviceClassName(uint32_t c) {
    switch (c) {
        case cmsSigLinkClass: return "a device link";
        case cmsSigAbstractClass: return "an abstract profile";
        case cmsSigNamedColorClass: return "a named-colour profile";
        default: return "of an unknown class";
    }
}

cmsCIExyY D65() { return {0.3127, 0.3290, 1.0}; }

// Takes ownership of `curve`: the one curve serves all three channels and is freed here after the
// profile is built; a null curve gives a null profile, which BuiltIn turns into an error.
cmsHPROFILE MakeRgb(const cmsCIExyYTRIPLE &primaries, cmsToneCurve *curve) {
    const cmsCIExyY white = D65();
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
    cmsFreeToneCurve(curve);
    return profile;
}

// sRGB's curve: a line near black, a power of 2.4 above.
cmsToneCurve *SrgbCurve() {
    // Little CMS parametric type 4 takes g, a, b, c, d: Y = (aX + b)^g from X = d up, Y = cX
    // below; X = 0.5 gives about 0.214.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

}  // namespace

// The header is read once here: output_ is true only for the output device class. From here on the
// object owns `handle`.
IccProfile::IccProfile(void *handle, std::string name, std::string key)
    : handle_(handle), name_(std::move(name)), key_(std::move(key)) {
    auto *h = static_cast<cmsHPROFILE>(handle_);
    space_ = SpaceOfSignature(ColourSpaceOf(h));
    output_ = DeviceClassOf(h) == cmsSigOutputClass;
}

std::shared_ptr<const IccProfile> IccProfile::BuiltIn(void *handle, const char *name) {
    // A null handle means Little CMS could not build the profile; the name is also the key.
    if (!handle) throw InputError(std::string("cannot make the ") + name + " profile");
    return std::shared_ptr<const IccProfile>(new IccProfile(handle, name, name));
}

IccProfile::~IccProfile() { cmsCloseProfile(static_cast<cmsHPROFILE>(handle_)); }

std::shared_ptr<const IccProfile> IccProfile::Read(std::span<const uint8_t> bytes,
                                                   const std::string &what) {
    ListenToLittleCms();
    // The cap is checked before any parsing, so an oversized buffer never reaches Little CMS.
    if (bytes.size() > kMaxProfileBytes) {
        throw InputError(what + " is " + std::to_string(bytes.size()) +
                         " bytes, more than the " + std::to_string(kMaxProfileBytes) +
                         " an ICC profile may have here");
    }
    // Cleared first, so a complaint left by an earlier call on this thread is not quoted for this
    // one.
    gLastComplaint.clear();
    // Fewer than 128 bytes cannot hold an ICC header, so Little CMS is not asked to open them.
    cmsHPROFILE handle = bytes.size() < 128 ? nullptr
                                            : cmsOpenProfileFromMem(bytes.data(),
                                                                    cmsUInt32Number(bytes.size()));
    if (!handle) {
        throw InputError(what + " is not an ICC profile that can be read" +
                         (bytes.size() < 128 ? std::string(" (too short)") : LittleCmsComplaint()));
    }
    const uint32_t deviceClass = DeviceClassOf(handle);
    const uint32_t pcs = PcsOf(handle);
    std::string fault;
    // The checks run in order and only the first failure is reported, e.g. a device link reads "is
    // a device link, not a device's colour space".
    if (deviceClass != cmsSigInputClass && deviceClass != cmsSigDisplayClass &&
        deviceClass != cmsSigOutputClass && deviceClass != cmsSigColorSpaceClass) {
        fault = "is " + DeviceClassName(deviceClass) + ", not a device's colour space";
    } else if (pcs != cmsSigXYZData && pcs != cmsSigLabData) {
        fault = "has no usable connection space";
    } else if (SpaceOfSignature(ColourSpaceOf(handle)) == Space::kOther) {
        fault = "is not of a grey, RGB or CMYK colour space";
    }
    if (!fault.empty()) {
        // No IccProfile owns the handle yet, so it must be closed before throwing.
        cmsCloseProfile(handle);
        throw InputError(what + " " + fault);
    }
    std::string name = Description(handle);
    if (name.empty()) name = what;
    // The byte count plus a hash of the bytes: profiles with identical bytes get the same key
    // within one run.
    const std::string key =
        "icc " + std::to_string(bytes.size()) + " " +
        std::to_string(std::hash<std::string_view>{}(std::string_view(
            reinterpret_cast<const char *>(bytes.data()), bytes.size())));
    return std::shared_ptr<const IccProfile>(new IccProfile(handle, name, key));
}

std::shared_ptr<const IccProfile> IccProfile::ReadFile(const std::string &path) {
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputError(path + ": cannot open (" + std::strerror(errno) + ")");
    struct stat st {};
    std::vector<uint8_t> bytes;
    std::string fault;
    // Only regular files are read. The size is checked from fstat before any byte is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fault = "not a file";
    } else if (std::uint64_t(st.st_size) > kMaxProfileBytes) {
        fault = std::to_string(st.st_size) + " bytes, more than the " +
                std::to_string(kMaxProfileBytes) + " an ICC profile may have here";
    } else {
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A read interrupted by a signal is retried; end of file or an error stops the loop,
            // and a short total becomes "cannot read".
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got != bytes.size()) fault = "cannot read";
    }
    ::close(fd);
    // The descriptor is already closed on every path, so throwing here leaks nothing.
    if (!fault.empty()) throw InputError(path + ": " + fault);
    return Read(bytes, path);
}

std::shared_ptr<const IccProfile> IccProfile::Srgb() {
    // The static is built once, on first use; if BuiltIn throws, the next call tries again.
    static const auto profile = BuiltIn(cmsCreate_sRGBProfile(), "sRGB");
    return profile;
}

std::shared_ptr<const IccProfile> IccProfile::SGrey() {
    static const auto profile = [] {
        const cmsCIExyY white = D65();
        cmsToneCurve *curve = SrgbCurve();
        cmsHPROFILE handle = curve ? cmsCreateGrayProfile(&white, curve) : nullptr;
        cmsFreeToneCurve(curve);
        return BuiltIn(handle, "sGray");
    }();
    return profile;
}

std::shared_ptr<const IccProfile> IccProfile::AdobeRgb() {
    // Adobe RGB primaries with a pure power curve of 563/256, about 2.199.
    static const auto profile = BuiltIn(
        MakeRgb({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, cmsBuildGamma(nullptr, 563.0 / 256)),
        "Adobe RGB");
    return profile;
}

std::shared_ptr<const IccProfile> IccProfile::LinearSrgb() {
    static const auto profile =
        BuiltIn(MakeRgb(kSrgbPrimaries, cmsBuildGamma(nullptr, 1.0)), "linear sRGB");
    return profile;
}

std::shared_ptr<const IccProfile> IccProfile::Lab() {
    static const auto profile = BuiltIn(cmsCreateLab4Profile(nullptr), "CIELAB");
    return profile;
}

std::string LittleCmsComplaint() {
    // Reads and clears this thread's complaint, so each is quoted once: empty gives an empty
    // string, otherwise " (text)" ready to append.
    std::string text = gLastComplaint;
    gLastComplaint.clear();
    return text.empty() ? std::string() : " (" + text + ")";
}

std::string SpaceName(IccProfile::Space space) {
    switch (space) {
        case IccProfile::Space::kGrey: return "grey";
        case IccProfile::Space::kRgb: return "RGB";
        case IccProfile::Space::kCmyk: return "CMYK";
        default: return "another colour space";
    }
}

// Grey and RGB map to their spaces; every other pixel format is taken as CMYK.
IccProfile::Space SpaceOf(PixelFormat format) {
    switch (format) {
        case PixelFormat::kGrey: return IccProfile::Space::kGrey;
        case PixelFormat::kRgb: return IccProfile::Space::kRgb;
        default: return IccProfile::Space::kCmyk;
    }
}

}  // namespace inkprint
