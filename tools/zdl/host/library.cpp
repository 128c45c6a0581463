#include "host/library.hpp"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <sys/stat.h>
#endif

namespace zdl {

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string &utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t *text, int size) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
    return out;
}

// The system's message for `code`, with the file's name where it says
// "%1" ("Bad EXE format for %1"). Every insert a message might name gets the
// name, so that none is read from beyond the arguments.
std::string systemMessage(DWORD code, const std::wstring &file) {
    wchar_t *text = nullptr;
    DWORD_PTR inserts[9];
    for (DWORD_PTR &i : inserts) i = reinterpret_cast<DWORD_PTR>(file.c_str());
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0,
                             reinterpret_cast<va_list *>(inserts));
    std::string message = n ? utf8(text, static_cast<int>(n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

bool Library::open(const std::string &path, std::string &error) {
    // The full path, so that LoadLibraryEx searches nothing: neither the
    // current folder by a bare name nor the system folders. The path is
    // UTF-8 (main() reads the wide command line), so the wide calls take
    // any name, 日本.dll too.
    if (path.empty()) {
        error = "PLUGIN is an empty path";
        return false;
    }
    const std::wstring name = wide(path);
    wchar_t full[32768];
    DWORD n = GetFullPathNameW(name.c_str(), sizeof full / sizeof full[0], full, nullptr);
    if (n == 0 || n >= sizeof full / sizeof full[0]) {
        error = path + ": not a usable path";
        return false;
    }
    DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = path + ": no such file";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = path + ": a folder, not a library";
        return false;
    }
    // A pipe or a device is never opened: the loader would wait on it.
    if ((attributes & FILE_ATTRIBUTE_DEVICE) || std::wcsncmp(full, L"\\\\.\\", 4) == 0) {
        error = path + ": not a regular file";
        return false;
    }
    // No message boxes from the loader: zdl reports on standard error.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        DWORD code = GetLastError();
        error = path + ": not a loadable library (" + systemMessage(code, name) + ")";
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
