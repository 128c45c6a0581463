// Where the code of a loaded plug-in lies, and what its image imports: read
// from the loader's own records of the image (program headers and the dynamic
// section on Linux, the PE headers on Windows), all through safeRead.
#include <cstring>

#include "host/library.hpp"
#include "host/memory.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <elf.h>
#  include <link.h>
#endif

namespace zdl {

#if defined(_WIN32)

bool Library::isOwnCode(const void *address, std::string &why) const {
    MEMORY_BASIC_INFORMATION m{};
    if (address == nullptr || VirtualQuery(address, &m, sizeof m) != sizeof m || m.State != MEM_COMMIT) {
        why = "not mapped memory";
        return false;
    }
    if (m.AllocationBase != handle_) {
        why = m.Type == MEM_IMAGE ? "in another module" : "not in the plug-in's image";
        return false;
    }
    const DWORD exec = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (!(m.Protect & exec) || (m.Protect & PAGE_GUARD)) {
        why = "in the image, but not executable";
        return false;
    }
    return true;
}

bool Library::isInImage(const void *address, std::string &why) const {
    MEMORY_BASIC_INFORMATION m{};
    if (address == nullptr || VirtualQuery(address, &m, sizeof m) != sizeof m || m.State != MEM_COMMIT) {
        why = "not mapped memory";
        return false;
    }
    if (m.AllocationBase == handle_) return true;
    why = m.Type == MEM_IMAGE ? "in another module" : "in memory outside any loaded image (a heap's or a mapping's)";
    return false;
}

bool Library::imports(std::vector<std::string> &names) const {
    names.clear();
    auto *base = static_cast<const unsigned char *>(handle_);
    IMAGE_DOS_HEADER dos;
    if (!base || !safeReadValue(base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
    IMAGE_NT_HEADERS nt;
    if (!safeReadValue(base + dos.e_lfanew, nt) || nt.Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return true;
    for (std::size_t i = 0; i < 256; ++i) {
        IMAGE_IMPORT_DESCRIPTOR d;
        if (!safeReadValue(base + dir.VirtualAddress + i * sizeof d, d)) return false;
        if (d.Name == 0) return true;
        std::string library;
        if (safeReadText(reinterpret_cast<const char *>(base + d.Name), 260, library) != TextStatus::ok) return false;
        DWORD thunks = d.OriginalFirstThunk ? d.OriginalFirstThunk : d.FirstThunk;
        for (std::size_t k = 0; k < 4096; ++k) {
            IMAGE_THUNK_DATA t;
            if (!safeReadValue(base + thunks + k * sizeof t, t)) return false;
            if (t.u1.AddressOfData == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL(t.u1.Ordinal)) {
                names.push_back(library + "!#" + std::to_string(IMAGE_ORDINAL(t.u1.Ordinal)));
                continue;
            }
            std::string name;
            if (safeReadText(reinterpret_cast<const char *>(base + t.u1.AddressOfData + 2), 512, name) !=
                TextStatus::ok)
                return false;
            names.push_back(library + "!" + name);
        }
    }
    return true;
}

#else

namespace {

// The loaded object that holds `address`, as dl_iterate_phdr describes it.
struct Found {
    const void *address;
    ElfW(Addr) base = 0;
    const ElfW(Phdr) *headers = nullptr;
    int count = 0;
    bool found = false;
    bool executable = false;
};

int visit(struct dl_phdr_info *info, size_t, void *data) {
    auto *f = static_cast<Found *>(data);
    auto a = reinterpret_cast<ElfW(Addr)>(f->address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD) continue;
        ElfW(Addr) start = info->dlpi_addr + h.p_vaddr;
        if (a >= start && a < start + h.p_memsz) {
            f->found = true;
            f->base = info->dlpi_addr;
            f->headers = info->dlpi_phdr;
            f->count = info->dlpi_phnum;
            f->executable = (h.p_flags & PF_X) != 0;
            return 1;
        }
    }
    return 0;
}

Found objectOf(const void *address) {
    Found f;
    f.address = address;
    dl_iterate_phdr(visit, &f);
    return f;
}

}  // namespace

bool Library::isOwnCode(const void *address, std::string &why) const {
    // The image is the object that holds the entry function dlsym found.
    Found own = objectOf(reinterpret_cast<const void *>(entry_));
    Found at = objectOf(address);
    if (!own.found || !at.found) {
        why = "not in the plug-in's image";
        return false;
    }
    if (at.base != own.base || at.headers != own.headers) {
        why = "in another library";
        return false;
    }
    if (!at.executable) {
        why = "in the image, but not executable";
        return false;
    }
    return true;
}

bool Library::isInImage(const void *address, std::string &why) const {
    Found own = objectOf(reinterpret_cast<const void *>(entry_));
    Found at = objectOf(address);
    if (own.found && at.found && at.base == own.base && at.headers == own.headers) return true;
    why = at.found ? "in another library" : "in memory outside any loaded image (a heap's or a mapping's)";
    return false;
}

bool Library::imports(std::vector<std::string> &names) const {
    names.clear();
    Found own = objectOf(reinterpret_cast<const void *>(entry_));
    if (!own.found) return false;
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < own.count; ++i)
        if (own.headers[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(own.base + own.headers[i].p_vaddr);
    if (dynamic == nullptr) return true;
    // The loader has relocated the section's addresses in place.
    ElfW(Addr) symtab = 0, strtab = 0, hash = 0, gnuHash = 0;
    std::size_t syment = sizeof(ElfW(Sym));
    for (std::size_t i = 0; i < 1024; ++i) {
        ElfW(Dyn) d;
        if (!safeReadValue(dynamic + i, d)) return false;
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_SYMTAB) symtab = d.d_un.d_ptr;
        if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
        if (d.d_tag == DT_SYMENT) syment = d.d_un.d_val;
        if (d.d_tag == DT_HASH) hash = d.d_un.d_ptr;
        if (d.d_tag == DT_GNU_HASH) gnuHash = d.d_un.d_ptr;
    }
    if (symtab == 0 || strtab == 0) return true;
    // The number of symbols: from DT_HASH when there is one, else up to the
    // string table, which follows the symbol table in every usual layout.
    std::size_t count = 0;
    uint32_t words[2];
    if (hash && safeRead(reinterpret_cast<const void *>(hash), words, sizeof words))
        count = words[1];
    else if (strtab > symtab)
        count = (strtab - symtab) / syment;
    (void)gnuHash;
    if (count > 65536) count = 65536;
    for (std::size_t i = 1; i < count; ++i) {
        ElfW(Sym) sym;
        if (!safeReadValue(reinterpret_cast<const void *>(symtab + i * syment), sym)) return false;
        if (sym.st_shndx != SHN_UNDEF || sym.st_name == 0) continue;
        if ((sym.st_info >> 4) == STB_WEAK) continue;  // optional: resolved only when present
        std::string name;
        if (safeReadText(reinterpret_cast<const char *>(strtab + sym.st_name), 512, name) != TextStatus::ok)
            return false;
        names.push_back(name);
    }
    return true;
}

#endif

}  // namespace zdl
