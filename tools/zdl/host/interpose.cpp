#include "host/interpose.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "host/memory.hpp"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__))
#  define ZDL_INTERPOSE 1
#  if defined(_WIN32)
#    include <windows.h>
#  else
#    include <elf.h>
#    include <link.h>
#    include <sys/mman.h>
#    include <unistd.h>
#  endif
#endif

namespace zdl::interpose {

namespace {

thread_local const char *running = nullptr;

// Known to need no allocation, file, process, thread or library work.
const char *const allowedNames[] = {
    // <math.h>, in double, float and long double
    "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "cosh", "sinh", "tanh", "acosh", "asinh", "atanh",
    "exp", "exp2", "expm1", "log", "log10", "log1p", "log2", "logb", "pow", "sqrt", "cbrt", "hypot", "fabs",
    "floor", "ceil", "trunc", "round", "lround", "llround", "rint", "lrint", "llrint", "nearbyint", "fmod",
    "remainder", "remquo", "fmin", "fmax", "fdim", "fma", "frexp", "ldexp", "scalbn", "scalbln", "modf",
    "copysign", "nextafter", "nexttoward", "ilogb", "erf", "erfc", "tgamma", "lgamma", "nan", "sincos",
    "exp10", "significand", "j0", "j1", "jn", "y0", "y1", "yn",
    // classification and the floating-point environment (fp-control judges what changes)
    "__fpclassify", "__fpclassifyf", "__fpclassifyl", "__isnan", "__isnanf", "__isnanl", "__isinf",
    "__isinff", "__isinfl", "__finite", "__finitef", "__finitel", "__signbit", "__signbitf", "__signbitl",
    "isnan", "isinf", "finite", "fegetround", "fesetround", "fegetenv", "fesetenv", "feholdexcept",
    "feupdateenv", "feclearexcept", "fetestexcept", "feraiseexcept", "fegetexceptflag", "fesetexceptflag",
    "_isnan", "_finite", "_fpclass", "_copysign", "_chgsign", "_hypot", "_controlfp", "_control87",
    "_clearfp", "_statusfp", "_fpreset", "_logb", "_nextafter", "_scalb", "_j0", "_j1", "_jn", "_y0",
    "_y1", "_yn", "_CIacos", "_CIasin", "_CIatan", "_CIatan2", "_CIcos", "_CIcosh", "_CIexp", "_CIfmod",
    "_CIlog", "_CIlog10", "_CIpow", "_CIsin", "_CIsinh", "_CIsqrt", "_CItan", "_CItanh", "_ftol", "_ftol2",
    "_ftol2_sse",
    // memory and strings, their _FORTIFY_SOURCE forms, integers
    "memcpy", "memmove", "memset", "memcmp", "memchr", "memrchr", "bcmp", "bzero", "strlen", "strnlen",
    "strcmp", "strncmp", "strchr", "strrchr", "strstr", "strcpy", "strncpy", "strcat", "strncat", "strspn",
    "strcspn", "strpbrk", "stpcpy", "__memcpy_chk", "__memmove_chk", "__memset_chk", "__strcpy_chk",
    "__strncpy_chk", "__strcat_chk", "__strncat_chk", "__stpcpy_chk", "abs", "labs", "llabs", "div", "ldiv",
    "lldiv", "__errno_location", "_errno", "__stack_chk_fail", "__chk_fail",
    // Windows's own that only read or set the thread's last error
    "GetLastError", "SetLastError",
};

// Fixed storage: a stub records without allocating, from any thread.
constexpr int stubCount = 256;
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

}  // namespace
}  // namespace zdl::interpose

// Called by every stub, with the stub's index: counts the call when a
// plug-in function runs on this thread, and returns where the call goes.
extern "C" __attribute__((used)) uintptr_t zdl_interpose_note(uintptr_t index) {
    using namespace zdl::interpose;
    const char *function = running;
    const int callee = static_cast<int>(index);
    if (function != nullptr) {
        while (lock.test_and_set(std::memory_order_acquire)) {
        }
        int i = 0;
        for (; i < recordUsed; ++i)
            if (records[i].callee == callee && std::strncmp(records[i].function, function, nameBytes - 1) == 0)
                break;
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
    return callees[callee].target;
}

#if defined(ZDL_INTERPOSE)
// The stubs: 256 of them, each at a fixed stride from zdl_interpose_stubs,
// each handing its index to the common part. That saves every register an
// argument may come in (and on x86-64 the vector count of a variadic call),
// calls zdl_interpose_note and jumps to the function it returns, with the
// stack as the caller left it: any convention, any number of arguments,
// stdcall's callee-pops included.
#  if defined(__x86_64__) || defined(__i386__)
// 256 stubs of 16 bytes each: push the index, jump to the common part.
#    define ZDL_STUB_STRIDE 16
#    define ZDL_X86_STUBS(label, visibility) \
    "    .text\n"                               \
    "    .p2align 4\n" visibility label ":\n"  \
    "    .set zdl_stub_index, 0\n"              \
    "    .rept 256\n"                           \
    "    .p2align 4\n"                          \
    "    push $zdl_stub_index\n"                \
    "    jmp zdl_interpose_common\n"            \
    "    .set zdl_stub_index, zdl_stub_index + 1\n" \
    "    .endr\n"
#  endif
#  if defined(__x86_64__) && defined(_WIN32)
__asm__(ZDL_X86_STUBS("zdl_interpose_stubs", "") R"(
zdl_interpose_common:
    push %rcx
    push %rdx
    push %r8
    push %r9
    push %rax
    push %r10
    push %r11
    push %r11
    sub $96, %rsp
    movdqu %xmm0, 32(%rsp)
    movdqu %xmm1, 48(%rsp)
    movdqu %xmm2, 64(%rsp)
    movdqu %xmm3, 80(%rsp)
    mov 160(%rsp), %rcx
    call zdl_interpose_note
    mov %rax, 160(%rsp)
    movdqu 32(%rsp), %xmm0
    movdqu 48(%rsp), %xmm1
    movdqu 64(%rsp), %xmm2
    movdqu 80(%rsp), %xmm3
    add $96, %rsp
    pop %r11
    pop %r11
    pop %r10
    pop %rax
    pop %r9
    pop %r8
    pop %rdx
    pop %rcx
    ret
)");
#  elif defined(__x86_64__)
__asm__(ZDL_X86_STUBS("zdl_interpose_stubs", "    .hidden zdl_interpose_stubs\n    .globl zdl_interpose_stubs\n") R"(
zdl_interpose_common:
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    push %rax
    push %r10
    sub $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    mov 192(%rsp), %rdi
    call zdl_interpose_note
    mov %rax, 192(%rsp)
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    add $128, %rsp
    pop %r10
    pop %rax
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    ret
)");
#  elif defined(__i386__)
#    if defined(_WIN32)
#      define ZDL_SYM(name) "_" #name
#    else
#      define ZDL_SYM(name) #name
#    endif
__asm__(
    ZDL_X86_STUBS(ZDL_SYM(zdl_interpose_stubs), "")
    "zdl_interpose_common:\n"
    "    push %eax\n"
    "    push %ecx\n"
    "    push %edx\n"
    "    push %ebp\n"
    "    mov %esp, %ebp\n"
    "    and $-16, %esp\n"
    "    sub $12, %esp\n"
    "    pushl 16(%ebp)\n"
    "    call " ZDL_SYM(zdl_interpose_note) "\n"
    "    mov %eax, 16(%ebp)\n"
    "    mov %ebp, %esp\n"
    "    pop %ebp\n"
    "    pop %edx\n"
    "    pop %ecx\n"
    "    pop %eax\n"
    "    ret\n");
#  elif defined(__aarch64__)
#    define ZDL_STUB_STRIDE 8
__asm__(R"(
    .text
    .p2align 4
    .hidden zdl_interpose_stubs
    .globl zdl_interpose_stubs
zdl_interpose_stubs:
    .set zdl_stub_index, 0
    .rept 256
    mov x16, #zdl_stub_index
    b zdl_interpose_common
    .set zdl_stub_index, zdl_stub_index + 1
    .endr
zdl_interpose_common:
    stp x29, x30, [sp, #-224]!
    mov x29, sp
    stp x0, x1, [sp, #16]
    stp x2, x3, [sp, #32]
    stp x4, x5, [sp, #48]
    stp x6, x7, [sp, #64]
    str x8, [sp, #80]
    stp q0, q1, [sp, #96]
    stp q2, q3, [sp, #128]
    stp q4, q5, [sp, #160]
    stp q6, q7, [sp, #192]
    mov x0, x16
    bl zdl_interpose_note
    mov x16, x0
    ldp x0, x1, [sp, #16]
    ldp x2, x3, [sp, #32]
    ldp x4, x5, [sp, #48]
    ldp x6, x7, [sp, #64]
    ldr x8, [sp, #80]
    ldp q0, q1, [sp, #96]
    ldp q2, q3, [sp, #128]
    ldp q4, q5, [sp, #160]
    ldp q6, q7, [sp, #192]
    ldp x29, x30, [sp], #224
    br x16
)");
#  endif
extern "C" char zdl_interpose_stubs[];
#endif

namespace zdl::interpose {

namespace {

[[maybe_unused]] uintptr_t stubAddress(int index) {
#if defined(ZDL_INTERPOSE)
    return reinterpret_cast<uintptr_t>(zdl_interpose_stubs) + uintptr_t(index) * ZDL_STUB_STRIDE;
#else
    (void)index;
    return 0;
#endif
}

[[maybe_unused]] bool isStub(uintptr_t target) {
    return target >= stubAddress(0) && target < stubAddress(stubCount);
}

// The callee's index, a new one for a new name; -1 when the stubs run out.
[[maybe_unused]] int calleeIndex(const std::string &name, uintptr_t target) {
    for (int i = 0; i < calleeCount; ++i)
        if (name == callees[i].name) return i;
    if (calleeCount == stubCount) return -1;
    const std::size_t n = std::min(name.size(), nameBytes - 1);
    std::memcpy(callees[calleeCount].name, name.c_str(), n);
    callees[calleeCount].name[n] = '\0';
    callees[calleeCount].target = target;
    return calleeCount++;
}

}  // namespace

bool allowed(const std::string &name) {
    std::string bare = name;
    // The float and long double forms, glibc's __*_finite entry points.
    if (bare.rfind("__", 0) == 0 && bare.size() > 9 && bare.compare(bare.size() - 7, 7, "_finite") == 0)
        bare = bare.substr(2, bare.size() - 9);
    auto known = [](const std::string &n) {
        return std::any_of(std::begin(allowedNames), std::end(allowedNames), [&](const char *a) { return n == a; });
    };
    if (known(bare)) return true;
    if (bare.size() > 1 && (bare.back() == 'f' || bare.back() == 'l'))
        return known(bare.substr(0, bare.size() - 1));
    return false;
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

#if defined(ZDL_INTERPOSE) && defined(_WIN32)

bool available() { return true; }

bool install(const void *own, int &slots, std::string &why) {
    slots = 0;
    MEMORY_BASIC_INFORMATION m{};
    if (VirtualQuery(own, &m, sizeof m) != sizeof m || m.Type != MEM_IMAGE) {
        why = "the plug-in's image is not among the loaded modules";
        return false;
    }
    auto *base = static_cast<unsigned char *>(m.AllocationBase);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS nt;
    if (!base || !safeReadValue(base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !safeReadValue(base + dos.e_lfanew, nt) || nt.Signature != IMAGE_NT_SIGNATURE) {
        why = "the image's headers cannot be read";
        return false;
    }
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return true;  // imports nothing
    for (std::size_t i = 0; i < 256; ++i) {
        IMAGE_IMPORT_DESCRIPTOR d;
        if (!safeReadValue(base + dir.VirtualAddress + i * sizeof d, d)) {
            why = "the import directory cannot be read";
            return false;
        }
        if (d.Name == 0) return true;
        // The names from the lookup table; the slots, bound by the loader,
        // in the address table (which no longer holds the names).
        if (d.OriginalFirstThunk == 0) {
            why = "an import directory entry without a lookup table: its functions cannot be named";
            return false;
        }
        const DWORD names = d.OriginalFirstThunk;
        for (std::size_t k = 0; k < 4096; ++k) {
            IMAGE_THUNK_DATA t;
            if (!safeReadValue(base + names + k * sizeof t, t)) {
                why = "an import cannot be read";
                return false;
            }
            if (t.u1.AddressOfData == 0) break;
            std::string name;
            if (IMAGE_SNAP_BY_ORDINAL(t.u1.Ordinal)) {
                char text[24] = {'#'};
                name.assign(text, std::to_chars(text + 1, text + sizeof text, IMAGE_ORDINAL(t.u1.Ordinal)).ptr);
            } else if (safeReadText(reinterpret_cast<const char *>(base + t.u1.AddressOfData + 2), 512, name) !=
                     TextStatus::ok) {
                why = "an import's name cannot be read";
                return false;
            }
            if (allowed(name)) continue;
            auto *slot = reinterpret_cast<uintptr_t *>(base + d.FirstThunk + k * sizeof t);
            uintptr_t target = 0;
            if (!safeReadValue(slot, target)) {
                why = "the address table slot of " + name + " cannot be read";
                return false;
            }
            if (target == 0 || isStub(target)) continue;
            const int index = calleeIndex(name, target);
            if (index < 0) {
                why = "more than 256 functions to interpose";
                return false;
            }
            DWORD old = 0;
            if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
                why = "the address table slot of " + name + " cannot be made writable";
                return false;
            }
            *slot = stubAddress(index);
            VirtualProtect(slot, sizeof *slot, old, &old);
            FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
            ++slots;
        }
    }
    return true;
}

#elif defined(ZDL_INTERPOSE)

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

    bool patch(ElfW(Addr) offset, std::size_t symbol, bool jump) {
        ElfW(Sym) sym;
        if (!safeReadValue(reinterpret_cast<const void *>(symtab + symbol * syment), sym)) {
            why = "symbol " + std::to_string(symbol) + " cannot be read";
            return false;
        }
        // Another library's function: the image's own are its business,
        // and a GLOB_DAT of data (stdout, environ) is no call.
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        if (sym.st_shndx != SHN_UNDEF || sym.st_name == 0) return true;
        if (!jump && type != STT_FUNC && type != STT_GNU_IFUNC) return true;
        std::string name;
        if (safeReadText(reinterpret_cast<const char *>(strtab + sym.st_name), 512, name) != TextStatus::ok)
            return true;
        if (allowed(name)) return true;
        const ElfW(Addr) at = object.base + offset;
        const int protection = protectionOf(at);
        uintptr_t target = 0;
        if (protection < 0 || !safeReadValue(reinterpret_cast<const void *>(at), target)) {
            why = "the slot of " + name + " lies outside the image";
            return false;
        }
        if (target == 0 || isStub(target)) return true;  // a weak symbol left unbound: never called
        const int index = calleeIndex(name, target);
        if (index < 0) {
            why = "more than 256 functions to interpose";
            return false;
        }
        const long page = sysconf(_SC_PAGESIZE);
        void *start = reinterpret_cast<void *>(at & ~ElfW(Addr)(page - 1));
        const std::size_t span = (at + sizeof(uintptr_t) - reinterpret_cast<ElfW(Addr)>(start) + page - 1) /
                                 page * page;
        if (!(protection & PROT_WRITE) && mprotect(start, span, protection | PROT_WRITE) != 0) {
            why = "the slot of " + name + " cannot be made writable";
            return false;
        }
        *reinterpret_cast<uintptr_t *>(at) = stubAddress(index);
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
            if ((type == jumpSlot || type == globDat) && !patch(r.r_offset, relocSymbol(r.r_info), type == jumpSlot))
                return false;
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
