// The DLL's load and unload notifications. The library keeps no state and
// needs no set-up, so every notification does nothing and reports success.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
