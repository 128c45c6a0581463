#include "host/library.hpp"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <sys/stat.h>
#endif

namespace zdl {

#if defined(_WIN32)

namespace {
std::string systemMessage(DWORD code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}
}  // namespace

bool Library::open(const std::string &path, std::string &error) {
    // The full path, so that LoadLibraryEx searches nothing: neither the
    // current folder by a bare name nor the system folders.
    if (path.empty()) {
        error = "PLUGIN is an empty path";
        return false;
    }
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        error = path + ": not a usable path";
        return false;
    }
    DWORD attributes = GetFileAttributesA(full);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = path + ": no such file";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = path + ": a folder, not a library";
        return false;
    }
    // A pipe or a device is never opened: the loader would wait on it.
    if ((attributes & FILE_ATTRIBUTE_DEVICE) || std::strncmp(full, "\\\\.\\", 4) == 0) {
        error = path + ": not a regular file";
        return false;
    }
    // No message boxes from the loader: zdl reports on standard error.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = path + ": not a loadable library (" + systemMessage(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    FARPROC proc = GetProcAddress(module, "GetZDLFunctions");
    if (proc == nullptr) {
        error = path + ": the library exports no GetZDLFunctions";
        return false;
    }
    entry_ = reinterpret_cast<GetZDLFunctionsProc>(reinterpret_cast<void (*)()>(proc));
    return true;
}

void Library::close() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    entry_ = nullptr;
}

void *Library::symbol(const char *name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

bool Library::open(const std::string &path, std::string &error) {
    if (path.empty()) {
        error = "PLUGIN is an empty path";
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = path + (errno == ENOENT || errno == ENOTDIR
                            ? std::string(": no such file")
                            : ": " + std::string(std::strerror(errno)));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = path + ": a folder, not a library";
        return false;
    }
    // A pipe, a device or a socket is never opened: the loader would wait
    // on it, or read what it hands out.
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // dlopen looks a name without a slash up on the library search path;
    // with one it opens exactly that file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        error = path + ": not a loadable library" + (why ? std::string(" (") + why + ")" : "");
        return false;
    }
    dlerror();
    void *symbol = dlsym(handle_, "GetZDLFunctions");
    if (symbol == nullptr) {
        error = path + ": the library exports no GetZDLFunctions";
        return false;
    }
    entry_ = reinterpret_cast<GetZDLFunctionsProc>(symbol);
    return true;
}

void Library::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

void *Library::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

#endif

}  // namespace zdl
