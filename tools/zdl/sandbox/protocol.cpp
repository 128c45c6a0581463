// The child's side of the channel: numbered records, keyed once the parent
// has sent the key, and the timing of every callback call.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <unistd.h>
#endif

namespace zdl {

// Each backslash, tab and newline becomes two characters, so the result holds no raw tab or
// newline and is at most twice as long as the input.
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

// Works left to right in pairs, so an escaped backslash followed by a plain t comes back as those
// two characters, not as a tab. A backslash before any other character is dropped, and a lone one
// at the end is kept.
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

namespace {

// Records come from the rules' thread and, for signs of life, from the
// threads of `deterministic`.
std::mutex sending;

long long nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the last record of any kind went out, in nowMicros() time.
std::atomic<long long> lastSign{0};
// Slot 0 is position 1; filled by CallWatch, emptied by takeCallTimes.
std::atomic<unsigned long long> callCounts[channel::maxPositions];
std::atomic<unsigned long long> callMicros[channel::maxPositions];

// The text fields of a record stay within what the parent takes.
std::string bounded(const std::string &text, std::size_t most) {
    // The limit applies to the escaped size, which is what travels.
    if (escapeField(text).size() <= most) return text;
    // With `most` 1024, 3000 plain letters are cut to 512. 3000 tabs are too, but those escape to
    // 1024, so the loop halves them to 256 (512 escaped). The 16 spare bytes hold the 12 of the
    // suffix; `most` must be at least 16 or the loop cannot end.
    std::string cut = text.substr(0, most / 2);
    while (escapeField(cut).size() + 16 > most) cut.resize(cut.size() / 2);
    return cut + " (cut short)";
}

bool writeAll(long long handle, const char *p, std::size_t left) {
    while (left > 0) {
#if defined(_WIN32)
        DWORD n = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), p, static_cast<DWORD>(left), &n,
                       nullptr) ||
            n == 0)
            return false;
#else
        ssize_t n = write(static_cast<int>(handle), p, left);
        // A signal that interrupts the write before any byte went out is no failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
#endif
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Not owned. childWork sets it only after loaded() succeeded, so signs of life carry the key.
Reporter *Reporter::active = nullptr;

void Reporter::send(const std::vector<std::string> &fields) {
    // Held over numbering and writing alike: otherwise two threads could put records into the pipe
    // out of order or interleaved.
    std::lock_guard<std::mutex> hold(sending);
    const std::string data = channelRecord(next_++, key_, fields);
    if (!writeAll(handle_, data.data(), data.size())) {
        // The parent is gone.
#if defined(_WIN32)
        ExitProcess(120);
#else
        // Skips exit handlers and static destructors, the plug-in's included.
        _exit(120);
#endif
    }
    lastSign.store(nowMicros(), std::memory_order_relaxed);
}

void Reporter::start(const std::string &filter) { send({"start", bounded(filter, channel::maxContext)}); }

void Reporter::at(int rule, const std::string &context) {
    // Kept uncut, as lastContext() gives it to childWork for the message about a refused call.
    context_ = context;
    send({"at", std::to_string(rule), bounded(context, channel::maxContext)});
}

void Reporter::result(int rule, const RuleResult &r) {
    send({"rule", std::to_string(rule), std::to_string(int(r.outcome)), std::to_string(r.failures),
          bounded(r.detail, channel::maxRecord / 2)});
}

void Reporter::error(const std::string &message) { send({"error", bounded(message, channel::maxRecord / 2)}); }

bool Reporter::loaded(long long keyHandle) {
    // Goes out while key_ is still empty.
    send({"loaded"});
    char key[channel::keyLength + 1];
    std::size_t got = 0;
    // The key may arrive in pieces. If the parent closes its end first, the read returns 0 and the
    // length check below fails.
    while (got < sizeof key) {
#if defined(_WIN32)
        DWORD n = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(keyHandle)), key + got,
                      static_cast<DWORD>(sizeof key - got), &n, nullptr) ||
            n == 0)
            break;
#else
        ssize_t n = read(static_cast<int>(keyHandle), key + got, sizeof key - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
#endif
        got += static_cast<std::size_t>(n);
    }
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(keyHandle)));
#else
    close(static_cast<int>(keyHandle));
#endif
    if (got != sizeof key || key[channel::keyLength] != '\n') return false;
    // send() reads key_ under the same lock.
    std::lock_guard<std::mutex> hold(sending);
    key_.assign(key, channel::keyLength);
    return true;
}

void Reporter::timing(int position, const std::string &name, unsigned long long calls, unsigned long long micros) {
    send({"time", std::to_string(position), std::to_string(calls), std::to_string(micros), bounded(name, 1024)});
}

void Reporter::done() { send({"done"}); }

void Reporter::alive() {
    const long long now = nowMicros();
    long long last = lastSign.load(std::memory_order_relaxed);
    // One thread of many sends it.
    if (now - last < 100000 || !lastSign.compare_exchange_strong(last, now)) return;
    send({"alive"});
}

CallWatch::CallWatch(int position) : position_(position), start_(nowMicros()) {}

CallWatch::~CallWatch() {
    if (Reporter::active == nullptr || position_ < 1 || position_ > channel::maxPositions) return;
    // Measured before alive(), so the time spent writing a record is not charged to the callback.
    const long long took = nowMicros() - start_;
    callCounts[position_ - 1].fetch_add(1, std::memory_order_relaxed);
    callMicros[position_ - 1].fetch_add(static_cast<unsigned long long>(took > 0 ? took : 0),
                                        std::memory_order_relaxed);
    Reporter::active->alive();
}

void takeCallTimes(unsigned long long calls[channel::maxPositions], unsigned long long micros[channel::maxPositions]) {
    for (int i = 0; i < channel::maxPositions; ++i) {
        // Each counter is swapped on its own, so take them when no callback is running, as
        // childWork does after a rule's check has returned; otherwise a call's count and its time
        // could land in different takes.
        calls[i] = callCounts[i].exchange(0);
        micros[i] = callMicros[i].exchange(0);
    }
}

}  // namespace zdl
