// The processor's name for a benchmark's report: the brand string of cpuid
// on x86, the "model name" of /proc/cpuinfo elsewhere.
#pragma once

#include <string>

#if defined(__i386__) || defined(__x86_64__)
#  include <cpuid.h>
#  include <cstring>
#else
#  include <fstream>
#endif

namespace tamberlo::bench {

inline std::string processorName() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned regs[12] = {};
    for (unsigned i = 0; i < 3; ++i)
        if (!__get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]))
            return "unknown processor";
    char text[49] = {};
    std::memcpy(text, regs, 48);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "unknown processor" : s.substr(first);
#else
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown processor";
#endif
}

}  // namespace tamberlo::bench
