// imports: the image imports nothing that allocates, starts a thread, opens
// a file or loads a library, so that neither GetZDLFunctions nor a callback
// can. What the image imports is read from its own tables as loaded (the
// dynamic symbols on Linux, the import directory on Windows); a plug-in that
// makes system calls of its own is not seen. Memory mapped with mmap or
// VirtualAlloc is not counted as allocation.
#include <algorithm>
#include <cctype>

#include "check/dynamic/dynamic.hpp"

namespace zdl {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// Import names that do such work; C++ operator new by its mangled prefixes.
const char *const refused[] = {
    "malloc", "calloc", "realloc", "reallocarray", "free", "aligned_alloc", "posix_memalign",
    "memalign", "valloc", "pvalloc", "strdup", "strndup",
    "pthread_create", "thrd_create", "clone", "clone3", "fork", "vfork", "posix_spawn",
    "open", "open64", "openat", "openat64", "creat", "fopen", "fopen64", "freopen", "opendir",
    "dlopen", "dlmopen",
    // Windows, by the name after "library!".
    "HeapAlloc", "HeapReAlloc", "GlobalAlloc", "LocalAlloc", "CoTaskMemAlloc", "_malloc_dbg",
    "CreateThread", "CreateRemoteThread", "_beginthread", "_beginthreadex",
    "CreateFileA", "CreateFileW", "CreateFile2", "OpenFile", "_open", "_wopen", "_wfopen",
    "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW", "LdrLoadDll",
};

bool isRefused(std::string name) {
    std::size_t bang = name.rfind('!');
    if (bang != std::string::npos) name = name.substr(bang + 1);
    std::size_t at = name.find('@');  // versioned: malloc@GLIBC_2.2.5
    if (at != std::string::npos) name = name.substr(0, at);
    if (name.rfind("_Znw", 0) == 0 || name.rfind("_Zna", 0) == 0) return true;
    return std::any_of(std::begin(refused), std::end(refused), [&](const char *r) { return name == r; });
}

}  // namespace
#endif

void checkImports(const DynamicContext &c, Verdict &verdict) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized image imports the sanitizer's runtime, which intercepts
    // these very functions.
    (void)c;
    verdict.results[ruleImports].skip("skipped: zdl is built with a sanitizer, whose runtime the image imports");
    return;
#else
    c.at(ruleImports, "reading the image's imports");
    std::vector<std::string> names;
    if (!c.library.imports(names)) {
        verdict.fail(ruleImports, "the image's import tables cannot be read");
        return;
    }
    std::string found;
    for (const std::string &name : names)
        if (isRefused(name)) found += (found.empty() ? "" : ", ") + name;
    if (!found.empty()) verdict.fail(ruleImports, "the image imports " + found);
    verdict.results[ruleImports].hold();
#endif
}

}  // namespace zdl
