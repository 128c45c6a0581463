// The shared library of a plug-in, opened by path the way the host opens it.
// zdl and the tests load plug-ins through this one loader.
#pragma once

#include <string>
#include <vector>

#include "zdl.h"

namespace zdl {

// PLUGIN is always a path: a bare name is taken relative to the current
// folder, never looked up on the library search path. zdl keeps the library
// loaded until the process ends (its records live as long as its image, and
// zdl exits right after its work); a test may close it.
class Library {
public:
    Library() = default;
    ~Library() = default;  // stays loaded: close() unloads
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Opens the file and resolves GetZDLFunctions. False with a message in
    // `error` (the file missing, not a loadable library, no entry function).
    bool open(const std::string &path, std::string &error);
    // Unloads the library; entry() and every pointer into it are void after.
    void close();
    bool loaded() const { return handle_ != nullptr; }
    GetZDLFunctionsProc entry() const { return entry_; }
    // The address of an export, or null.
    void *symbol(const char *name) const;
    // The system's handle: the module on Windows, dlopen's handle elsewhere.
    void *handle() const { return handle_; }

    // True when `address` lies in executable memory of this library's own
    // image (a code segment of its file, not a heap or stack page, nor
    // another library); else false with the reason in `why`.
    bool isOwnCode(const void *address, std::string &why) const;
    // True when `address` lies in this library's own image (any of its
    // segments or sections, code or data); else false with what it is.
    bool isInImage(const void *address, std::string &why) const;
    // Names of the functions the image imports from other libraries, as
    // "library!name" on Windows and "name" elsewhere; false when the image's
    // tables cannot be read.
    bool imports(std::vector<std::string> &names) const;

private:
    void *handle_ = nullptr;
    GetZDLFunctionsProc entry_ = nullptr;
};

}  // namespace zdl
