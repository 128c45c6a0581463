// Process and thread attach and detach: nothing to set up or release, the
// records are static and zero at load.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
