#include "host/interpose.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/memory.hpp"

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#  define ZDL_INTERPOSE 1
#  include <elf.h>
#  include <link.h>
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace zdl::interpose {

namespace {

thread_local const char *running = nullptr;

const char *const names[] = {
    "malloc", "calloc", "realloc", "reallocarray", "free", "aligned_alloc", "posix_memalign",
    "memalign", "valloc", "pvalloc", "strdup", "strndup",
    "pthread_create", "thrd_create", "clone", "clone3", "fork", "vfork", "posix_spawn", "posix_spawnp",
    "open", "open64", "openat", "openat64", "__open_2", "__open64_2", "__openat_2", "__openat64_2",
    "creat", "creat64", "fopen", "fopen64", "freopen", "freopen64", "fdopen", "opendir",
    "dlopen", "dlmopen",
};

// Fixed storage: a stub records without allocating, from any thread.
constexpr int stubCount = 64;
constexpr int recordCount = 256;
constexpr std::size_t nameBytes = 64;

struct Callee {
    char name[nameBytes];
    uintptr_t target;  // what the slot held: the function the loader bound
};
Callee callees[stubCount];
[[maybe_unused]] int calleeCount = 0;  // read only where slots are patched

struct Record {
    char function[nameBytes];
    int callee;
    unsigned long count;
};
Record records[recordCount];
int recordUsed = 0;
unsigned long recordsLost = 0;
std::atomic_flag lock = ATOMIC_FLAG_INIT;

void note(int callee) {
    const char *function = running;
    if (function == nullptr) return;
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
    int i = 0;
    for (; i < recordUsed; ++i)
        if (records[i].callee == callee && std::strncmp(records[i].function, function, nameBytes - 1) == 0) break;
    if (i == recordUsed && recordUsed < recordCount) {
        std::strncpy(records[i].function, function, nameBytes - 1);
        records[i].function[nameBytes - 1] = '\0';
        records[i].callee = callee;
        records[i].count = 0;
        ++recordUsed;
    }
    if (i < recordUsed)
        ++records[i].count;
    else
        ++recordsLost;
    lock.clear(std::memory_order_release);
}

// One stub per interposed name. Every watched function takes at most six
// arguments, each an integer or a pointer (the variadic ones too: open's
// mode, clone's thread pointers), and returns one or nothing, so one shape
// forwards them all on x86-64, i386 (cdecl: the caller pops) and arm64.
using Forward = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

template <int I>
uintptr_t stub(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) {
    note(I);
    return reinterpret_cast<Forward>(callees[I].target)(a, b, c, d, e, f);
}

template <std::size_t... I>
constexpr std::array<Forward, sizeof...(I)> makeStubs(std::index_sequence<I...>) {
    return {&stub<int(I)>...};
}
const auto stubs = makeStubs(std::make_index_sequence<stubCount>{});

}  // namespace

bool watched(const std::string &name) {
    for (const char *prefix : {"_Znw", "_Zna", "_Zdl", "_Zda"})
        if (name.rfind(prefix, 0) == 0) return true;
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

Running::Running(const char *function) : previous_(running) { running = function; }
Running::~Running() { running = previous_; }

std::vector<Call> calls() {
    std::vector<Call> out;
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
    for (int i = 0; i < recordUsed; ++i)
        out.push_back({records[i].function, callees[records[i].callee].name, records[i].count});
    lock.clear(std::memory_order_release);
    return out;
}

#if defined(ZDL_INTERPOSE)

bool available() { return true; }

namespace {

struct Object {
    const void *address;
    ElfW(Addr) base = 0;
    const ElfW(Phdr) *headers = nullptr;
    int count = 0;
    bool found = false;
};

int visit(struct dl_phdr_info *info, size_t, void *data) {
    auto *o = static_cast<Object *>(data);
    auto a = reinterpret_cast<ElfW(Addr)>(o->address);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD && a >= info->dlpi_addr + h.p_vaddr &&
            a < info->dlpi_addr + h.p_vaddr + h.p_memsz) {
            o->base = info->dlpi_addr;
            o->headers = info->dlpi_phdr;
            o->count = info->dlpi_phnum;
            o->found = true;
            return 1;
        }
    }
    return 0;
}

#  if defined(__x86_64__)
constexpr unsigned jumpSlot = R_X86_64_JUMP_SLOT, globDat = R_X86_64_GLOB_DAT;
#  elif defined(__i386__)
constexpr unsigned jumpSlot = R_386_JMP_SLOT, globDat = R_386_GLOB_DAT;
#  elif defined(__aarch64__)
constexpr unsigned jumpSlot = R_AARCH64_JUMP_SLOT, globDat = R_AARCH64_GLOB_DAT;
#  else
#    error "interposition: no relocation types for this processor"
#  endif

#  if defined(__LP64__)
unsigned relocType(ElfW(Xword) info) { return ELF64_R_TYPE(info); }
std::size_t relocSymbol(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#  else
unsigned relocType(ElfW(Word) info) { return ELF32_R_TYPE(info); }
std::size_t relocSymbol(ElfW(Word) info) { return ELF32_R_SYM(info); }
#  endif

struct Patcher {
    Object object;
    ElfW(Addr) symtab = 0, strtab = 0;
    std::size_t syment = sizeof(ElfW(Sym));
    ElfW(Addr) relroStart = 0, relroEnd = 0;
    int slots = 0;
    std::string why;

    // The protection of the page that holds `at` once relocated, or -1 when
    // `at` is not in the object's own memory.
    int protectionOf(ElfW(Addr) at) const {
        for (int i = 0; i < object.count; ++i) {
            const ElfW(Phdr) &h = object.headers[i];
            if (h.p_type != PT_LOAD || at < object.base + h.p_vaddr ||
                at + sizeof(uintptr_t) > object.base + h.p_vaddr + h.p_memsz)
                continue;
            int p = PROT_READ;
            if ((h.p_flags & PF_W) && !(at >= relroStart && at < relroEnd)) p |= PROT_WRITE;
            if (h.p_flags & PF_X) p |= PROT_EXEC;
            return p;
        }
        return -1;
    }

    int calleeIndex(const std::string &name, uintptr_t target) {
        for (int i = 0; i < calleeCount; ++i)
            if (name == callees[i].name) return i;
        if (calleeCount == stubCount || name.size() >= nameBytes) return -1;
        std::memcpy(callees[calleeCount].name, name.c_str(), name.size() + 1);
        callees[calleeCount].target = target;
        return calleeCount++;
    }

    bool patch(ElfW(Addr) offset, std::size_t symbol) {
        ElfW(Sym) sym;
        if (!safeReadValue(reinterpret_cast<const void *>(symtab + symbol * syment), sym)) {
            why = "symbol " + std::to_string(symbol) + " cannot be read";
            return false;
        }
        std::string name;
        if (sym.st_name == 0 ||
            safeReadText(reinterpret_cast<const char *>(strtab + sym.st_name), 512, name) != TextStatus::ok)
            return true;
        if (!watched(name)) return true;
        const ElfW(Addr) at = object.base + offset;
        const int protection = protectionOf(at);
        uintptr_t target = 0;
        if (protection < 0 || !safeReadValue(reinterpret_cast<const void *>(at), target)) {
            why = "the slot of " + name + " lies outside the image";
            return false;
        }
        if (target == 0) return true;  // a weak symbol left unbound: never called
        const int index = calleeIndex(name, target);
        if (index < 0) {
            static_assert(stubCount == 64, "the message names the number of stubs");
            why = "more than 64 functions to interpose";
            return false;
        }
        if (reinterpret_cast<uintptr_t>(stubs[index]) == target) return true;
        const long page = sysconf(_SC_PAGESIZE);
        void *start = reinterpret_cast<void *>(at & ~ElfW(Addr)(page - 1));
        const std::size_t span = (at + sizeof(uintptr_t) - reinterpret_cast<ElfW(Addr)>(start) + page - 1) /
                                 page * page;
        if (!(protection & PROT_WRITE) && mprotect(start, span, protection | PROT_WRITE) != 0) {
            why = "the slot of " + name + " cannot be made writable";
            return false;
        }
        *reinterpret_cast<uintptr_t *>(at) = reinterpret_cast<uintptr_t>(stubs[index]);
        if (!(protection & PROT_WRITE)) mprotect(start, span, protection);
        ++slots;
        return true;
    }

    template <typename Reloc>
    bool walk(ElfW(Addr) table, std::size_t bytes, std::size_t entry) {
        if (table == 0 || bytes == 0) return true;
        if (entry < sizeof(Reloc)) entry = sizeof(Reloc);
        for (std::size_t k = 0; k < bytes / entry && k < (1u << 20); ++k) {
            Reloc r;
            if (!safeReadValue(reinterpret_cast<const void *>(table + k * entry), r)) {
                why = "a relocation cannot be read";
                return false;
            }
            const unsigned type = relocType(r.r_info);
            if ((type == jumpSlot || type == globDat) && !patch(r.r_offset, relocSymbol(r.r_info))) return false;
        }
        return true;
    }
};

}  // namespace

bool install(const void *own, int &slots, std::string &why) {
    slots = 0;
    Patcher p;
    p.object.address = own;
    dl_iterate_phdr(visit, &p.object);
    if (!p.object.found) {
        why = "the plug-in's image is not among the loaded objects";
        return false;
    }
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < p.object.count; ++i) {
        const ElfW(Phdr) &h = p.object.headers[i];
        if (h.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn) *>(p.object.base + h.p_vaddr);
        if (h.p_type == PT_GNU_RELRO) {
            p.relroStart = p.object.base + h.p_vaddr;
            p.relroEnd = p.relroStart + h.p_memsz;
        }
    }
    if (dynamic == nullptr) return true;  // links nothing: imports nothing
    ElfW(Addr) rela = 0, rel = 0, jmprel = 0;
    std::size_t relaBytes = 0, relBytes = 0, jmprelBytes = 0;
    std::size_t relaEntry = sizeof(ElfW(Rela)), relEntry = sizeof(ElfW(Rel));
    ElfW(Sxword) pltrel = 0;
    // The loader relocates these addresses in place where the section is
    // writable; an offset still below the image's base is taken from it.
    auto address = [&](ElfW(Addr) a) { return a != 0 && a < p.object.base ? a + p.object.base : a; };
    for (std::size_t i = 0; i < 4096; ++i) {
        ElfW(Dyn) d;
        if (!safeReadValue(dynamic + i, d)) {
            why = "the dynamic section cannot be read";
            return false;
        }
        if (d.d_tag == DT_NULL) break;
        switch (d.d_tag) {
        case DT_SYMTAB: p.symtab = address(d.d_un.d_ptr); break;
        case DT_STRTAB: p.strtab = address(d.d_un.d_ptr); break;
        case DT_SYMENT: p.syment = d.d_un.d_val; break;
        case DT_RELA: rela = address(d.d_un.d_ptr); break;
        case DT_RELASZ: relaBytes = d.d_un.d_val; break;
        case DT_RELAENT: relaEntry = d.d_un.d_val; break;
        case DT_REL: rel = address(d.d_un.d_ptr); break;
        case DT_RELSZ: relBytes = d.d_un.d_val; break;
        case DT_RELENT: relEntry = d.d_un.d_val; break;
        case DT_JMPREL: jmprel = address(d.d_un.d_ptr); break;
        case DT_PLTRELSZ: jmprelBytes = d.d_un.d_val; break;
        case DT_PLTREL: pltrel = d.d_un.d_val; break;
        default: break;
        }
    }
    if (p.symtab == 0 || p.strtab == 0) return true;
    bool ok = p.walk<ElfW(Rela)>(rela, relaBytes, relaEntry) && p.walk<ElfW(Rel)>(rel, relBytes, relEntry);
    if (ok && jmprel) {
        if (pltrel == DT_RELA)
            ok = p.walk<ElfW(Rela)>(jmprel, jmprelBytes, relaEntry);
        else
            ok = p.walk<ElfW(Rel)>(jmprel, jmprelBytes, relEntry);
    }
    slots = p.slots;
    if (!ok) why = p.why;
    return ok;
}

#else

bool available() { return false; }

bool install(const void *, int &slots, std::string &why) {
    slots = 0;
    why = "not interposed on this build";
    return false;
}

#endif

}  // namespace zdl::interpose
