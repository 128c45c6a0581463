#include "sandbox/sandbox.hpp"

#include <cstdlib>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <unistd.h>
#endif

namespace zdl {

std::string escapeField(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out;
}

std::string unescapeField(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void Reporter::send(const std::string &line) {
    std::string data = line + "\n";
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
#if defined(_WIN32)
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle_)), p,
                       static_cast<DWORD>(left), &n, nullptr) || n == 0)
            ExitProcess(120);
#else
        ssize_t n = write(static_cast<int>(handle_), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(120);  // the parent is gone
#endif
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Reporter::at(int rule, const std::string &context) {
    send("at\t" + std::to_string(rule) + "\t" + escapeField(context));
}

void Reporter::result(int rule, const RuleResult &r) {
    send("rule\t" + std::to_string(rule) + "\t" + std::to_string(int(r.outcome)) + "\t" +
         std::to_string(r.failures) + "\t" + escapeField(r.detail));
}

void Reporter::error(const std::string &message) { send("error\t" + escapeField(message)); }

void Reporter::done() { send("done"); }

}  // namespace zdl
