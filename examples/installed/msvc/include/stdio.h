/* The one declaration of <stdio.h> that examples/installed/periods.c uses,
   for a host built against the MSVC ABI where no MSVC headers are
   installed: printf, imported from the system's msvcrt.dll. */
#ifndef OSTRIVANE_MSVC_HOST_STDIO_H
#define OSTRIVANE_MSVC_HOST_STDIO_H
__declspec(dllimport) int __cdecl printf(const char *format, ...);
#endif
