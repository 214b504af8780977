// The job jobrun runs when it is given no script: two short pages of a
// normal job, the first with six planes of 2 bits in bands of 16 lines, the
// second with four planes of 1 bit in bands of 8 lines.
#pragma once

#include <string_view>

namespace jobrun {

inline constexpr std::string_view kDefaultJob = R"(# jobrun's built-in example job
job normal

# Page 1: six planes (C M Y K c m) of 2 bits, bands of 16 lines.
page ink-row=5 ink-column=3 band-select=600
rows 0..20 pixels=640 K=span:8:40 C=noise:1:30 m=noise:2:10
rows 40..47 pixels=640 all=ramp          # rows 21 to 39 are left out
flush

# Page 2: four planes (C M Y K) of 1 bit, bands of 8 lines.
page ink-row=20 ink-column=0 band-select=300
rows 16..23 pixels=1200 left=16 right=16 K=solid Y=noise:3
flush
)";

}  // namespace jobrun
