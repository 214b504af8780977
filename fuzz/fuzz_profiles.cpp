// ICC profiles on arbitrary bytes, as a picture or a user gives them: Little
// CMS reads them or they are refused with InputError; one that is taken
// converts colours without faulting, as a picture's profile for pixels of its
// colour space and, if it is one, as a printer's.
#include <cstdint>
#include <string>
#include <vector>

#include "inkprint/colour/colour_transform.h"
#include "inkprint/core/errors.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace inkprint;
    const std::vector<uint8_t> bytes(data, data + size);
    // As a picture's profile, for each pixel format.
    for (PixelFormat format : {PixelFormat::kGrey, PixelFormat::kRgb, PixelFormat::kCmyk}) {
        bool said = false;
        const InputColour colour = PictureInputColour({bytes, bytes.size()}, format, "fuzz",
                                                      [&](const std::string &) { said = true; });
        REQUIRE(bytes.empty() ? !colour.profile && !said : bool(colour.profile) != said);
    }
    // As a printer's.
    try {
        const auto printer = IccProfile::Read(bytes, "fuzz");
        CheckPrinterProfile(*printer);
        const float coverage[6] = {0.5f, 0.2f, 0.1f, 0.3f, 0.4f, 0.0f};
        uint8_t rgb[3];
        PrinterAppearance(printer)(coverage, 1, rgb);
    } catch (const InputError &) {
        // A clear refusal is a right answer.
    }
    return 0;
}
