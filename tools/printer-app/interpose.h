// The program's own definitions of library functions: where libpappl calls
// a function through its procedure linkage table (its calls into libcups,
// and its calls to its own exported functions), the dynamic linker binds the
// call to the program's definition of that name, which may hand on to the
// library's own, found with Next. shield.cpp, access.cpp and file_device.cpp
// define such functions.
#pragma once

#include <dlfcn.h>

namespace printerapp {

// The next definition of `name` after the program's: the library's own.
template <class Function>
Function Next(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace printerapp
