/*
 * plugin.c - the smallest Zindrel plug-in, in C99: one function, EX_Square,
 * the square of its argument. A new plug-in starts from here.
 *
 * The host loads the library, calls its one export GetZDLFunctions, reads
 * the table and from then on calls the callback. Everything the table points
 * to (records, names, labels, type codes) is static, so it lies in the
 * plug-in's own image and lives as long as the plug-in is loaded; the host
 * frees nothing. The callback reads argumentCount arguments, writes the
 * whole result, keeps no state, allocates nothing and leaves the
 * floating-point settings as it found them.
 *
 * Built and checked (the archive's README shows each platform's lines):
 *
 *   cc -std=c99 -O2 -shared -fPIC -I include examples/plugin.c -o plugin.so
 *   ./zdl check plugin.so
 *   gcc -std=c99 -O2 -shared -I include examples/plugin.c -o plugin.dll        (MinGW-w64)
 *   ./zdl.exe check plugin.dll
 */
#include <stddef.h>
#include <stdint.h>

#include "zdl.h"

#if defined(_WIN32)
#  include <windows.h>
#  define PLUGIN_EXPORT __declspec(dllexport)
#else
#  define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* result = x * x. The first, second, third and fifth arguments are the
 * host's; a plug-in ignores them. */
static void ZDL_CALL square(uint32_t unused1, uint32_t unused2, uint32_t unused3, double *const *args,
                            uint32_t unused5, double *result)
{
    double x = *args[0];
    (void)unused1, (void)unused2, (void)unused3, (void)unused5;
    *result = x * x;
}

/* One name, used by the entry and its descriptor alike. */
static const char name[] = "EX_Square";
static const char *const labels[] = {"Number", NULL};
static const uint32_t typeCodes[] = {ZDL_TYPE_DOUBLE, 0};

static FunctionDescriptor descriptor = {
    {0, 0}, name, square, ZDL_TYPE_DOUBLE, 1, 0, labels, typeCodes, {0, 0, 0, 0}};
static FunctionEntry entry = {{0, 0, 0}, name, 1, &descriptor};
/* ZDL_TABLE_SLOTS slots; those after the last function stay null. */
static FunctionEntry *table[ZDL_TABLE_SLOTS] = {&entry};

PLUGIN_EXPORT void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***functions)
{
    *count = 1;
    *functions = table;
}

#if defined(_WIN32)
/* The DLL's entry point: built without the C runtime, the linker is told to
 * start here; with it, the runtime's start-up code calls it. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance, (void)reason, (void)reserved;
    return TRUE;
}
#endif
