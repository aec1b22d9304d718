/* The start of an MSVC-ABI host linked without MSVC's C runtime (none is
   installed here): the process entry calls main and ends through msvcrt's
   exit, which flushes stdout. */
__declspec(dllimport) void __cdecl exit(int status);
int main(void);

/* MSVC's compiler refers to this symbol from every object that uses
   floating point; its runtime defines it. */
int _fltused = 0;

void __cdecl mainCRTStartup(void) { exit(main()); }
