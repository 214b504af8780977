// The library's load and unload entry: nothing to set up or tear down, so
// every notification (process and thread attach and detach) reports success.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
