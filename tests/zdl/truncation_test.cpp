// Damaged images of the real plug-in: every truncation of the built file,
// and headers made to lie. Whatever the system's loader makes of them, zdl
// answers with a message (or loads a table that holds), never with a signal:
// the image is opened first in the sandbox's child.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "check/run.hpp"
#include "run.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

std::vector<char> image() {
    std::ifstream f(tamberlo::test::pluginPath(), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

void write(const std::string &path, const char *data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

// What the probe of list and call made of a damaged image.
std::string outcome(const std::string &path, const std::string &error) {
    if (error.empty()) return "loads, its table holds";
    if (error.rfind(path + ": not a loadable library (the system's loader died of ", 0) == 0)
        return "the loader faults in the child";
    if (error.rfind(path + ": not a loadable library", 0) == 0) return "the loader refuses it";
    if (error.rfind(path + ": ", 0) == 0) return "refused: " + error.substr(path.size() + 2, 40);
    return "unexpected: " + error;
}

// Every length on the plain build, on 8 threads; in the sanitizers' builds
// a fork copies the shadow memory's page tables and costs a hundred times
// as much, so they take every 211th (and ThreadSanitizer forks from one
// thread only).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t stride = 211, threads = 8;
#elif defined(__SANITIZE_THREAD__)
constexpr std::size_t stride = 211, threads = 1;
#else
constexpr std::size_t stride = 1, threads = 8;
#endif

TEST(ZdlDamagedImage, EveryTruncationIsAMessageNeverASignal) {
    const std::vector<char> full = image();
    ASSERT_GT(full.size(), 1000u);
    struct Seen {
        std::map<std::string, int> outcomes;
        std::vector<std::string> wrong;
    };
    std::vector<Seen> seen(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::string path = scratchFolder() + "/truncated" + std::to_string(t) + ".so";
            for (std::size_t n = t * stride; n < full.size(); n += threads * stride) {
                write(path, full.data(), n);
                std::string error;
                const bool loads = probePlugin(path, 20, error);
                const std::string what = outcome(path, error);
                if (loads != error.empty() || what.rfind("unexpected", 0) == 0)
                    seen[t].wrong.push_back(std::to_string(n) + ": " + error);
                ++seen[t].outcomes[what];
            }
        });
    for (std::thread &w : workers) w.join();
    std::map<std::string, int> all;
    for (const Seen &s : seen) {
        for (const std::string &w : s.wrong) ADD_FAILURE() << w;
        for (const auto &[what, count] : s.outcomes) all[what] += count;
    }
    for (const auto &[what, count] : all) std::printf("%8d  %s\n", count, what.c_str());
    EXPECT_GT(all["the loader faults in the child"] + all["the loader refuses it"], 0);
    const std::string path = scratchFolder() + "/truncated.so";
    // The cuts that once ended zdl with SIGBUS inside the loader, and a few
    // more, through the program itself.
    for (std::size_t n : {std::size_t(0), std::size_t(1000), std::size_t(3000), std::size_t(8000),
                          std::size_t(12000), full.size() / 2, full.size() - 1}) {
        if (n >= full.size()) continue;
        write(path, full.data(), n);
        for (const char *command : {"list", "check"}) {
            Output r = zdl({command, path});
            SCOPED_TRACE(std::string(command) + " " + std::to_string(n));
            EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << r.err;
            if (r.status == 2) {
                EXPECT_EQ(r.err.rfind("zdl: " + path + ": ", 0), 0u) << r.err;
            }
        }
    }
}

// Headers that lie: offsets, sizes and counts of the ELF and program headers
// set to zero, to all ones and to values just past the file.
TEST(ZdlDamagedImage, CorruptedHeadersAreAMessageNeverASignal) {
    const std::vector<char> full = image();
    ASSERT_GT(full.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, full.data(), sizeof eh);
    ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    struct Field {
        std::size_t offset, size;
    };
    std::vector<Field> fields = {
        {offsetof(Elf64_Ehdr, e_phoff), 8},  {offsetof(Elf64_Ehdr, e_phnum), 2},
        {offsetof(Elf64_Ehdr, e_phentsize), 2}, {offsetof(Elf64_Ehdr, e_type), 2},
        {offsetof(Elf64_Ehdr, e_machine), 2}, {offsetof(Elf64_Ehdr, e_shoff), 8},
    };
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        const std::size_t at = eh.e_phoff + i * eh.e_phentsize;
        for (std::size_t f : {offsetof(Elf64_Phdr, p_type), offsetof(Elf64_Phdr, p_offset),
                              offsetof(Elf64_Phdr, p_vaddr), offsetof(Elf64_Phdr, p_filesz),
                              offsetof(Elf64_Phdr, p_memsz), offsetof(Elf64_Phdr, p_align)})
            fields.push_back({at + f, f == offsetof(Elf64_Phdr, p_type) ? 4u : 8u});
    }
    const std::string path = scratchFolder() + "/corrupted.so";
    int runs = 0;
    for (const Field &field : fields) {
        for (uint64_t value : {uint64_t(0), ~uint64_t(0), uint64_t(full.size()), uint64_t(full.size()) * 16}) {
            std::vector<char> bytes = full;
            std::memcpy(bytes.data() + field.offset, &value, field.size);
            write(path, bytes.data(), bytes.size());
            std::string error;
            probePlugin(path, 20, error);
            EXPECT_EQ(outcome(path, error).rfind("unexpected", 0), std::string::npos)
                << field.offset << ": " << error;
            ++runs;
        }
    }
    EXPECT_GT(runs, 100);
    // One of them through the program: a count of program headers past the file.
    std::vector<char> bytes = full;
    const uint16_t many = 0xffff;
    std::memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_phnum), &many, 2);
    write(path, bytes.data(), bytes.size());
    Output r = zdl({"list", path});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("zdl: " + path + ": not a loadable library", 0), 0u) << r.err;
}

}  // namespace
}  // namespace zdl::test
