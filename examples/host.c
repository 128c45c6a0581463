/*
 * host.c - the smallest host of a Zindrel plug-in, in C99.
 *
 * Loads the plug-in named on the command line by its path, calls
 * GetZDLFunctions, prints the table and evaluates KEX_Far2Cel at 212.
 * A name without a folder is the file in the current folder, as for zdl:
 * the library search path is never used. On 32-bit x86 Windows it first
 * sets the x87 as the host has it (53-bit precision, round to nearest).
 *
 *   cc -std=c99 -I include examples/host.c -o host -ldl    (Linux)
 *   ./host Tamberlo.so
 *   gcc -std=c99 -I include examples/host.c -o host.exe    (MinGW-w64)
 *   host.exe Tamberlo.dll
 */
#include <stdio.h>
#include <string.h>

#include "zdl.h"

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#  include <float.h>
#  define HOST_X87 1
#endif

#ifdef _WIN32
#  include <windows.h>
/* The full path, from the current folder for a bare or relative name, so
 * that LoadLibrary searches nowhere else. Fails (0) when it does not fit. */
static int as_path(const char *name, char *path, size_t size)
{
    DWORD length = GetFullPathNameA(name, (DWORD)size, path, NULL);
    return length > 0 && length < size;
}

/* Loads the plug-in and resolves GetZDLFunctions; when either fails, says
 * which on standard error, with the system's message for the load. */
static GetZDLFunctionsProc load(const char *name, const char *path)
{
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    FARPROC get;
    if (!module) {
        DWORD error = GetLastError();
        char message[512];
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error,
                                      0, message, sizeof message, NULL);
        while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                              message[length - 1] == ' '))
            --length;
        message[length] = '\0';
        fprintf(stderr, "host: cannot load %s: %s (error %lu)\n", name, length ? message : "no message",
                (unsigned long)error);
        return NULL;
    }
    get = GetProcAddress(module, "GetZDLFunctions");
    if (!get) {
        fprintf(stderr, "host: %s does not export GetZDLFunctions\n", name);
        return NULL;
    }
    /* GetProcAddress gives a generic function pointer; void (*)(void) is
     * the neutral type to convert it to the export's own. */
    return (GetZDLFunctionsProc)(void (*)(void))get;
}
#else
#  include <dlfcn.h>
/* A name with a folder in it is used as it is; a bare name gets the current
 * folder put before it, so that dlopen takes it as a path and does not
 * search the library path. Fails (0) when it does not fit. */
static int as_path(const char *name, char *path, size_t size)
{
    int length = snprintf(path, size, "%s%s", strchr(name, '/') ? "" : "./", name);
    return length >= 0 && (size_t)length < size;
}

/* Loads the plug-in and resolves GetZDLFunctions; when either fails, says
 * which on standard error, with the system's message for the load. */
static GetZDLFunctionsProc load(const char *name, const char *path)
{
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    GetZDLFunctionsProc get;
    if (!module) {
        fprintf(stderr, "host: cannot load %s: %s\n", name, dlerror());
        return NULL;
    }
    /* POSIX guarantees that a function's address survives this conversion. */
    *(void **)&get = dlsym(module, "GetZDLFunctions");
    if (!get)
        fprintf(stderr, "host: %s does not export GetZDLFunctions\n", name);
    return get;
}
#endif

int main(int argc, char **argv)
{
    GetZDLFunctionsProc getFunctions;
    FunctionEntry **table = NULL;
    const FunctionDescriptor *far2cel = NULL;
    int32_t count = 0;
    int32_t i;
    char path[4096];

    if (argc != 2) {
        fprintf(stderr, "usage: host PLUGIN (a path; a bare name is the file in the current folder)\n");
        return 2;
    }
    if (!as_path(argv[1], path, sizeof path)) {
        fprintf(stderr, "host: not a usable path: %s\n", argv[1]);
        return 2;
    }
#ifdef HOST_X87
    /* The plug-in rounds as its caller's x87 is set, and the host runs at
     * 53-bit precision, rounding to nearest, exceptions masked (as a Visual
     * C++ program starts). A MinGW program starts at 64-bit precision, which
     * changes the last bit of some results, so set the host's before the
     * first call. Elsewhere a program starts with the host's settings. */
    _controlfp(_PC_53 | _RC_NEAR | _MCW_EM, _MCW_PC | _MCW_RC | _MCW_EM);
#endif
    getFunctions = load(argv[1], path);
    if (!getFunctions)
        return 1;

    getFunctions(&count, &table);
    printf("%d functions\n", (int)count);
    for (i = 0; i < count; ++i) {
        const FunctionDescriptor *d = table[i]->descriptor;
        uint16_t a;
        printf("%2d  %s (", (int)(i + 1), table[i]->name);
        for (a = 0; a < d->argumentCount; ++a)
            printf(a ? ", %s" : "%s", d->labels[a]);
        printf(")\n");
        if (strcmp(d->name, "KEX_Far2Cel") == 0)
            far2cel = d;
    }

    if (far2cel) {
        double x = 212, result;
        double *args[1];
        args[0] = &x;
        far2cel->callback(0, 0, 0, args, 0, &result);
        /* %a prints the double exactly, as a hexadecimal float. */
        printf("KEX_Far2Cel(212) = %a\n", result);
    }
    return 0;
}
