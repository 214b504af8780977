// The error every room of the print library reports bad input with.
#pragma once

#include <stdexcept>

namespace inkprint {

// A problem with an input file or a request that the tool reports and stops on.
// The message names the file (or the option) and the reason.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace inkprint
