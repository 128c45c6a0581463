// Tamberlo.dll as the Windows loader and a 32-bit host see it: the export
// directory of the loaded image, the entry point by name and by ordinal, the
// records byte by byte at the host's offsets, and the x87 state a host
// thread computes under.
#include <gtest/gtest.h>

#include <windows.h>

#include <float.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

GetZDLFunctionsProc entryPoint(FARPROC p) {
    return reinterpret_cast<GetZDLFunctionsProc>(reinterpret_cast<void *>(p));
}

bool zeroBytes(const void *record, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (static_cast<const unsigned char *>(record)[i] != 0) return false;
    return true;
}

// Loads the plug-in for one test and unloads it at the end.
class Library {
public:
    explicit Library(const std::string &path)
        : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)),
          error_(module_ ? 0 : GetLastError()) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    HMODULE get() const { return module_; }
    DWORD error() const { return error_; }

    const unsigned char *base() const { return reinterpret_cast<const unsigned char *>(module_); }
    const IMAGE_NT_HEADERS *headers() const {
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base());
        return reinterpret_cast<const IMAGE_NT_HEADERS *>(base() + dos->e_lfanew);
    }
    const IMAGE_EXPORT_DIRECTORY *exports() const {
        const IMAGE_DATA_DIRECTORY &dir =
            headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        if (dir.VirtualAddress == 0 || dir.Size == 0) return nullptr;
        return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base() + dir.VirtualAddress);
    }

private:
    HMODULE module_;
    DWORD error_;
};

// The loaded image itself, as the Windows loader reads it.
TEST(WindowsModule, ExportDirectoryHoldsOnlyGetZDLFunctionsAtOrdinalOne) {
    Library dll(pluginPath());
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary failed for " << pluginPath() << ", error "
                                  << dll.error();

    const IMAGE_NT_HEADERS *nt = dll.headers();
    ASSERT_EQ(nt->Signature, DWORD(IMAGE_NT_SIGNATURE));
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
#if defined(__i386__)
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#else
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#endif

    const IMAGE_EXPORT_DIRECTORY *exp = dll.exports();
    ASSERT_NE(exp, nullptr) << "no export directory";
    EXPECT_STREQ(reinterpret_cast<const char *>(dll.base() + exp->Name), "Tamberlo.dll");
    EXPECT_EQ(exp->Base, 1u);
    ASSERT_EQ(exp->NumberOfFunctions, 1u);
    ASSERT_EQ(exp->NumberOfNames, 1u);
    const auto *names = reinterpret_cast<const DWORD *>(dll.base() + exp->AddressOfNames);
    const auto *ordinals = reinterpret_cast<const WORD *>(dll.base() + exp->AddressOfNameOrdinals);
    const auto *functions = reinterpret_cast<const DWORD *>(dll.base() + exp->AddressOfFunctions);
    EXPECT_STREQ(reinterpret_cast<const char *>(dll.base() + names[0]), "GetZDLFunctions");
    EXPECT_EQ(exp->Base + ordinals[0], 1u) << "GetZDLFunctions is ordinal 1";
    EXPECT_EQ(reinterpret_cast<FARPROC>(dll.base() + functions[0]),
              GetProcAddress(dll.get(), "GetZDLFunctions"));
}

// Nothing of a runtime in the loaded image: it imports no DLL and no
// function (GNU ld leaves an import directory holding only the terminating
// null descriptor), binds nothing lazily and has no TLS directory, so no TLS
// callback runs when a thread starts or ends.
TEST(WindowsModule, ImageImportsNothingAndHasNoThreadCallbacks) {
    Library dll(pluginPath());
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary failed, error " << dll.error();
    const IMAGE_DATA_DIRECTORY *dirs = dll.headers()->OptionalHeader.DataDirectory;

    const IMAGE_DATA_DIRECTORY &imports = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress != 0) {
        ASSERT_GE(imports.Size, sizeof(IMAGE_IMPORT_DESCRIPTOR));
        const auto *first =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(dll.base() + imports.VirtualAddress);
        EXPECT_TRUE(zeroBytes(first, 0, sizeof *first))
            << "imports " << reinterpret_cast<const char *>(dll.base() + first->Name);
    }
    for (int entry : {IMAGE_DIRECTORY_ENTRY_IAT, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT,
                      IMAGE_DIRECTORY_ENTRY_TLS}) {
        EXPECT_EQ(dirs[entry].VirtualAddress, 0u) << "data directory entry " << entry;
        EXPECT_EQ(dirs[entry].Size, 0u) << "data directory entry " << entry;
    }
}

TEST(WindowsModule, EntryPointByNameAndByOrdinalIsOneFunction) {
    Library dll(pluginPath());
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary failed, error " << dll.error();

    FARPROC byName = GetProcAddress(dll.get(), "GetZDLFunctions");
    FARPROC byOrdinal = GetProcAddress(dll.get(), MAKEINTRESOURCEA(1));
    ASSERT_NE(byName, nullptr);
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(GetProcAddress(dll.get(), MAKEINTRESOURCEA(2)), nullptr);
    // The plain name only: no cdecl or stdcall decorations are exported.
    for (const char *decorated : {"_GetZDLFunctions", "GetZDLFunctions@8", "_GetZDLFunctions@8"})
        EXPECT_EQ(GetProcAddress(dll.get(), decorated), nullptr) << decorated;

    // Called through the ordinal, it hands back the table the name gives.
    int32_t count = -1;
    FunctionEntry **table = nullptr;
    entryPoint(byOrdinal)(&count, &table);
    EXPECT_EQ(count, 7);
    ASSERT_NE(table, nullptr);
    int32_t count2 = -1;
    FunctionEntry **table2 = nullptr;
    entryPoint(byName)(&count2, &table2);
    EXPECT_EQ(count2, 7);
    EXPECT_EQ(table2, table);
}

// Offsets of the record fields as the host reads them: on 32-bit x86 the
// host's own layout, on 64-bit Windows the same fields with 8-byte pointers
// at their natural alignment.
struct Layout {
    std::size_t entrySize, entryName, entryCount, entryDescriptor;
    std::size_t descriptorSize, name, callback, typeCode, argumentCount, auxiliary, labels,
        typeCodes, reserved2;
};
#if defined(__i386__)
constexpr Layout layout = {24, 12, 16, 20, 48, 8, 12, 16, 20, 22, 24, 28, 32};
#else
constexpr Layout layout = {40, 16, 24, 32, 64, 8, 16, 24, 28, 30, 32, 40, 48};
#endif

template <typename T>
T readAt(const void *record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char *>(record) + offset, sizeof value);
    return value;
}

TEST(WindowsModule, RecordsAtTheHostsByteOffsets) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    plugin().refresh();
    const std::size_t argc[] = {1, 1, 1, 1, 1, 2, 2};
    // Each function at 212 (and 0 for the second coordinate).
    const double at212[] = {212, 100, 413.6, 341.180928, 131.7306927543148, 212, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(functions[i].name);
        const void *entry = plugin().table()[i];
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(zeroBytes(entry, 0, 12)) << "reserved words";
        const auto *name = readAt<const char *>(entry, layout.entryName);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, functions[i].name);
        EXPECT_EQ(readAt<uint32_t>(entry, layout.entryCount), 1u);
        const auto *descriptor = readAt<const void *>(entry, layout.entryDescriptor);
        ASSERT_NE(descriptor, nullptr);

        EXPECT_TRUE(zeroBytes(descriptor, 0, 8)) << "reserved words";
        EXPECT_EQ(readAt<const char *>(descriptor, layout.name), name) << "the entry's pointer";
        const auto callback = readAt<FunctionCallback>(descriptor, layout.callback);
        ASSERT_NE(callback, nullptr);
        EXPECT_EQ(readAt<uint32_t>(descriptor, layout.typeCode), 48u);
        EXPECT_EQ(readAt<uint16_t>(descriptor, layout.argumentCount), argc[i]);
        EXPECT_EQ(readAt<uint16_t>(descriptor, layout.auxiliary), 0u);
        const auto labels = readAt<const char *const *>(descriptor, layout.labels);
        ASSERT_NE(labels, nullptr);
        EXPECT_EQ(labels[argc[i]], nullptr);
        const auto codes = readAt<const uint32_t *>(descriptor, layout.typeCodes);
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(codes[0], 48u);
        EXPECT_EQ(codes[1], 0u);
        EXPECT_TRUE(zeroBytes(descriptor, layout.reserved2, layout.reserved2 + 16))
            << "reserved words";

        // The callback read at its offset computes this row's function.
        double x = 212, y = 0, result = -1;
        double *args[2] = {&x, &y};
        useHostDefaults();
        callback(0, 0, 0, args, 0, &result);
        EXPECT_EQ(result, at212[i]);
    }
    EXPECT_EQ(sizeof(FunctionEntry), layout.entrySize);
    EXPECT_EQ(sizeof(FunctionDescriptor), layout.descriptorSize);
}

// Loading and unloading the DLL call its entry point, DllMain, which must
// leave the loading thread's floating-point control as it was. A copy
// under its own name makes this a first load even when the test program has
// the plug-in loaded already.
TEST(WindowsModule, LoadAndUnloadLeaveTheControlWordAlone) {
    const std::string copy = pluginPath() + ".attach-" + std::to_string(GetCurrentProcessId()) + ".dll";
    ASSERT_TRUE(CopyFileA(pluginPath().c_str(), copy.c_str(), FALSE))
        << "cannot copy the plug-in to " << copy << ", error " << GetLastError();

    useHostDefaults();
    ScopedRounding upward(FE_UPWARD);
#if defined(__i386__)
    // Not a Windows default: start-up code that resets the unit shows.
    _controlfp(_PC_24, _MCW_PC);
#endif
    const FpControl before = readControl();
    FpControl loaded, unloaded;
    {
        Library dll(copy);
        loaded = readControl();
        EXPECT_NE(dll.get(), nullptr) << "LoadLibrary failed, error " << dll.error();
    }
    unloaded = readControl();
    useHostDefaults();
    DeleteFileA(copy.c_str());
    EXPECT_EQ(loaded, before) << describe(before) << " became " << describe(loaded) << " at load";
    EXPECT_EQ(unloaded, before) << describe(before) << " became " << describe(unloaded)
                                << " at unload";
}

// The control state a thread starts with: read first thing on a new thread.
DWORD WINAPI readOnNewThread(LPVOID out) {
    *static_cast<FpControl *>(out) = readControl();
    return 0;
}

FpControl newThreadControl() {
    FpControl seen;
    HANDLE thread = CreateThread(nullptr, 0, readOnNewThread, &seen, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return seen;
}

// The host's threads started while the DLL is loaded pass through its thread
// attach and detach handling (DllMain; a C runtime's thread callbacks could
// reset the x87 unit). They must start as any thread of the process does.
TEST(WindowsModule, ThreadsStartedWhileLoadedKeepTheirControlWord) {
    const FpControl without = newThreadControl();
    Library dll(pluginPath());
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary failed, error " << dll.error();
    const FpControl with = newThreadControl();
    EXPECT_EQ(with, without) << describe(without) << " became " << describe(with);
#if defined(__i386__)
    EXPECT_EQ(with.x87, 0x27Fu) << "a new Windows thread computes at 53 bits";
#endif
}

#if defined(__i386__)
// The host's thread computes with precision control at 53 bits; MinGW's
// start-up code leaves 64. The routines compute on the x87 unit under
// whichever the caller has, so a host test must set the Windows default
// first, as useHostDefaults() does.
TEST(WindowsX87, RoutinesComputeUnderTheCallersPrecision) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *km = plugin().find("KEX_Km2Miles");
    ASSERT_NE(km, nullptr);

    _controlfp(_PC_64, _MCW_PC);
    // 12.345 x 0.621371192237334 rounded to 64 bits, then to 53: one unit
    // above the single rounding.
    EXPECT_EQ(bits(call(km, 12.345)), bits(7.6708273681698884));

    useHostDefaults();
    // Round to nearest, 53 bits, every exception masked, no denormal
    // operand trap: the control word of a new Windows thread.
    EXPECT_EQ(readControl().x87, 0x27Fu);
    EXPECT_EQ(bits(call(km, 12.345)), bits(7.6708273681698875));
}

// The traps this toolchain sets for the x87 build, at the Windows defaults.
TEST(WindowsX87, ConstantsAreDoublesAndTheSquareRootIsWide) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    // With 1.8 widened to long double 37 gives 98.6; with the double
    // constant it gives the next double up.
    EXPECT_EQ(bits(call(plugin().find("KEX_Cel2Far"), 37)), bits(98.600000000000009));
    // A square root taken as a call on doubles overflows its argument.
    EXPECT_EQ(bits(call(plugin().find("KEX_PolarR"), 1e200, 1e200)), bits(1.414213562373095e200));
    // Below the normal range: rounded to 53 bits, then into the subnormal.
    EXPECT_EQ(bits(call(plugin().find("KEX_Km2Miles"), 1e-308)), bits(6.213711922373336e-309));
}
#endif

}  // namespace
}  // namespace tamberlo::test
