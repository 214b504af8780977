/*
 * Builds each command by copying its constant template and patching the parameter bytes; the skip
 * count goes big-endian into bytes 5 and 6, its high byte masked to seven bits to keep within
 * kMaxSkipCount.
 */
#include "band/commands.h"

namespace inkband {

std::array<uint8_t, kPageHeaderSize> PageHeader(int16_t bandHeight) {
    auto header = kPageHeaderTemplate;
    header[kPageHeaderSize - 1] = static_cast<uint8_t>(bandHeight & 0xFF);
    return header;
}

std::array<uint8_t, kSkipCommandSize> SkipCommand(int32_t bands) {
    auto command = kSkipTemplate;
    command[5] = static_cast<uint8_t>((bands >> 8) & 0x7F);
    command[6] = static_cast<uint8_t>(bands & 0xFF);
    return command;
}

Command ColourSelection(int16_t selection, int16_t inkLayout) {
    if (selection == kSelectKeyOnly) return kSelectKey;
    if (inkLayout == 2) return kSelectCmykcm;
    return kSelectCmyk;
}

}  // namespace inkband
