// zdl's input parsing under arbitrary text: the numbers, the arguments of a
// single call and the lines of batch mode. Beyond "no crash and no sanitizer
// report", every run holds these properties and aborts on the first that
// fails:
//
//   - a number zdl accepts is the double glibc's strtod reads from the same
//     text (past the range of a double too: zero, a subnormal or infinity,
//     correctly rounded), and it reads back bit for bit from zdl's own output, shortest
//     decimal and hexadecimal alike (a NaN as a NaN of the same sign); a
//     text strtod reads whole (not starting with white space) zdl accepts;
//   - a line splits into the arguments the documented rule gives (a run of
//     white space, or a comma with white space around it; two commas in a
//     row or one at either end leave an empty argument);
//   - a line either gives argumentCount numbers, the same on the quick path
//     and on the careful one, or is refused with a message that quotes the
//     offending text or states the count;
//   - the arguments of a single call are judged the same way;
//   - batch mode skips a byte-order mark at the start, gives an empty line
//     for a blank one (a call for a function of no arguments), writes one
//     result per line up to the first bad line and then names that line (a
//     line longer than the longest line is refused as too long; a wrong
//     count on a line with a carriage return inside gets the hint), and its
//     output does not depend on how the input arrives, how it is cut into
//     blocks or how small a block's buffer of results is: in one piece in
//     blocks as large as the longest line, or cut anywhere with the reader
//     finding the input not ready at every cut, in small blocks with small
//     buffers of results, on the reading thread or on three worker threads.
//
// Batch mode runs with small blocks (4 to 256 bytes) and a short longest
// line, so that a short text spans many blocks and the ring of blocks wraps
// around, and a run costs no large buffers; its three worker threads are
// started once for all runs, and its output stays in memory.
//
// Input: byte 0 chooses the function (bits 0-1 its argumentCount, 0 to 3;
// bit 2 --hex; bit 3 three worker threads when byte 1 is 3 modulo 4; bits
// 4-5 the block size, bits 6-7 the longest line), byte 1 seeds where the
// input is cut and (bits 2-7) the size of a block's buffer of results; the
// rest is the text.
//
// The function is the fuzzer's own: its result mixes every bit of every
// argument, so a difference in any parsed argument shows in the output.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/stream.hpp"
#include "batch/lines.hpp"
#include "text/numbers.hpp"
#include "report/escape.hpp"

namespace {

using namespace zdl;

[[noreturn]] void fail(const std::string &what, std::string_view text) {
    std::fprintf(stderr, "fuzz_zdl_input: %s\n    text %s\n", what.c_str(), quote(text).c_str());
    std::fflush(stderr);
    std::abort();
}

uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The same double; NaNs by their sign, since text keeps no payload.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return bitsOf(a) == bitsOf(b);
}

std::string show(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%016llx)", x, static_cast<unsigned long long>(bitsOf(x)));
    return text;
}

// Every bit of every argument mixed into an integer below 2^53, which either
// format prints exactly.
double mix(double *const *args, uint32_t count) {
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (uint32_t i = 0; i < count; ++i) {
        h ^= bitsOf(*args[i]);
        h *= 0xbf58476d1ce4e5b9u;
        h ^= h >> 31;
    }
    return static_cast<double>(h >> 11);
}

// A callback reads exactly argumentCount arguments: one per count.
template <uint32_t N>
void ZDL_CALL mixN(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result) {
    *result = mix(args, N);
}
const FunctionCallback callbacks[4] = {mixN<0>, mixN<1>, mixN<2>, mixN<3>};
const char *const labelTexts[3] = {"First", "Second", "Third"};

Function makeFunction(uint32_t count) {
    Function f;
    f.position = 1;
    f.name = "FUZZ_Mix" + std::to_string(count);
    f.nameOk = f.descriptorNameOk = f.labelsOk = f.typeCodesOk = true;
    f.entryRead = f.descriptorRead = true;
    f.descriptorName = f.name;
    f.descriptor.argumentCount = count;
    f.descriptor.callback = callbacks[count];
    for (uint32_t i = 0; i < count; ++i) f.labels.push_back(labelTexts[i]);
    return f;
}

std::string expectedResult(uint32_t count, const double *values, bool hex) {
    double copy[3] = {};
    double *pointers[3] = {&copy[0], &copy[1], &copy[2]};
    for (uint32_t i = 0; i < count; ++i) copy[i] = values[i];
    return formatNumber(mix(pointers, count), hex);
}

// The formatter writes into a heap block of exactly maxNumberText bytes, so
// that AddressSanitizer sees a longer text.
char *formatBuffer() {
    static char *buffer = new char[maxNumberText];
    return buffer;
}

// quote(): printable ASCII between single quotes, and it decodes to the
// text's first 60 bytes.
void checkQuote(std::string_view text) {
    const std::string q = quote(text);
    for (char c : q)
        if (c < 0x20 || c > 0x7e) fail("quote() writes a byte outside printable ASCII", text);
    const bool cut = text.size() > 60;
    const std::string_view tail = cut ? "'..." : "'";
    if (q.size() < 1 + tail.size() || q[0] != '\'' || q.compare(q.size() - tail.size(), tail.size(), tail) != 0)
        fail("quote() does not frame the text in quotes: " + q, text);
    // Decoded in place: this runs for every argument of every input.
    auto hexValue = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    char decoded[60];
    std::size_t n = 0;
    for (std::size_t i = 1; i < q.size() - tail.size(); ++i) {
        if (n == sizeof decoded) fail("quote() shows more than 60 bytes: " + q, text);
        if (q[i] == '\\') {
            const int high = i + 3 < q.size() && q[i + 1] == 'x' ? hexValue(q[i + 2]) : -1;
            const int low = high < 0 ? -1 : hexValue(q[i + 3]);
            if (low < 0) fail("quote() writes a backslash but no \\xNN: " + q, text);
            decoded[n++] = static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            decoded[n++] = q[i];
        }
    }
    if (std::string_view(decoded, n) != text.substr(0, cut ? 60 : text.size()))
        fail("quote() does not decode to the text: " + q, text);
}

// One argument's text.
void checkNumber(std::string_view text) {
    double value = 0;
    const ParseStatus status = parseNumber(text.data(), text.data() + text.size(), value);

    // glibc reads the same number from the same text, all of it; and what it
    // reads whole is a number to zdl too (in range or not).
    const std::string copy(text);
    char *end = nullptr;
    const double libc = std::strtod(copy.c_str(), &end);
    const bool whole = !copy.empty() && !std::isspace(static_cast<unsigned char>(copy[0])) &&
                       end == copy.c_str() + copy.size();
    if (status == ParseStatus::notANumber && whole) fail("zdl refuses a number strtod reads whole", text);
    if (status != ParseStatus::ok) return;
    if (!whole)
        fail("zdl accepts a number that strtod reads only " + std::to_string(end - copy.c_str()) + " bytes of",
             text);
    if (!same(value, libc)) fail("zdl reads " + show(value) + ", strtod " + show(libc), text);

    // zdl's output reads back to the same double, in either form.
    for (bool hex : {false, true}) {
        char *out = formatBuffer();
        char *stop = formatNumber(out, value, hex);
        double back = 0;
        if (parseNumber(out, stop, back) != ParseStatus::ok)
            fail(std::string(hex ? "hex" : "decimal") + " output " + quote({out, std::size_t(stop - out)}) +
                     " of " + show(value) + " does not read back",
                 text);
        if (!same(back, value))
            fail(std::string(hex ? "hex" : "decimal") + " output of " + show(value) + " reads back as " + show(back),
                 text);
        if (formatNumber(value, hex) != std::string(out, stop)) fail("the two formatNumber differ", text);
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The arguments of a line by the documented rule, written apart from
// splitLine: white space at either end is dropped; the rest is fields between
// separator runs (blanks and commas); a run with k > 1 commas leaves k - 1
// empty fields inside it, and a comma at either end an empty field beyond it.
std::vector<std::string_view> splitByRule(std::string_view line) {
    std::size_t b = 0, e = line.size();
    while (b < e && isBlank(line[b])) ++b;
    while (e > b && isBlank(line[e - 1])) --e;
    std::vector<std::string_view> out;
    if (b == e) return out;
    std::size_t i = b;
    for (;;) {
        std::size_t start = i;
        while (i < e && !isBlank(line[i]) && line[i] != ',') ++i;
        out.push_back(line.substr(start, i - start));
        if (i == e) return out;
        std::size_t commas = 0;
        while (i < e && (isBlank(line[i]) || line[i] == ',')) commas += line[i++] == ',';
        for (std::size_t k = 1; k < commas; ++k) out.push_back(std::string_view());
        if (i == e) {  // a run at the end starts with a comma: an empty last field
            out.push_back(std::string_view());
            return out;
        }
    }
}

// What zdl must say about arguments for `f`: valid with the values, or not
// with the message it must give.
struct Verdict {
    bool valid = true;
    double values[3] = {};
    std::string message;
};

Verdict judge(const Function &f, const std::vector<std::string_view> &args) {
    Verdict v;
    const uint32_t n = f.descriptor.argumentCount;
    if (args.size() != n) {
        v.valid = false;
        v.message = countMessage(f, args.size());
        return v;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        ParseStatus s = parseNumber(args[i].data(), args[i].data() + args[i].size(), v.values[i]);
        if (s != ParseStatus::ok) {
            v.valid = false;
            v.message = "not a number: " + quote(args[i]);
            return v;
        }
    }
    return v;
}

// The count message states the function, its count and labels and what it got.
void checkCountMessage(const Function &f, std::size_t given, const std::string &m, std::string_view text) {
    const uint32_t n = f.descriptor.argumentCount;
    std::string want = f.name + " takes ";
    if (n == 0) {
        want += "no arguments";
    } else {
        want += std::to_string(n) + (n == 1 ? " argument (First" : " arguments (First");
        if (n > 1) want += ", Second";
        if (n > 2) want += ", Third";
        want += ")";
    }
    want += ", got " + std::to_string(given);
    if (m != want) fail("count message '" + m + "', expected '" + want + "'", text);
}

// Arguments as a command line hands them over: evaluateOnce.
void checkSingleCall(const Function &f, const std::vector<std::string_view> &args, const Verdict &v, bool hex,
                     std::string_view text) {
    std::string result;
    Outcome o = evaluateOnce(f, args, hex, result);
    if (v.valid) {
        if (o.status != 0) fail("a single call refuses valid arguments: " + o.message, text);
        if (result != expectedResult(f.descriptor.argumentCount, v.values, hex))
            fail("a single call gives " + result, text);
    } else {
        if (o.status != 2 || o.message != v.message)
            fail("a single call says '" + o.message + "', expected '" + v.message + "'", text);
        if (args.size() != f.descriptor.argumentCount) checkCountMessage(f, args.size(), o.message, text);
    }
}

// Input in pieces: a read returns at most the rest of the current piece, and
// at the end of each piece but the last the input is not ready, as a pipe
// whose writer has not caught up.
class PieceInput final : public Input {
public:
    PieceInput(std::string_view text, std::vector<std::size_t> cuts) : text_(text), cuts_(std::move(cuts)) {
        cuts_.push_back(text.size());
    }
    long read(char *buffer, std::size_t size, int &) override {
        if (at_ == text_.size()) return 0;
        if (at_ == cuts_[piece_]) ++piece_;  // the next piece has arrived
        std::size_t n = cuts_[piece_] - at_;
        if (n > size) n = size;
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }
    bool ready() override { return at_ == text_.size() || at_ < cuts_[piece_]; }

private:
    std::string_view text_;
    std::vector<std::size_t> cuts_;  // ascending, the text's size last
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
};

// Batch mode's standard output, kept in memory.
class StringOutput final : public Output {
public:
    int write(const char *data, std::size_t size) override {
        text.append(data, size);
        return 0;
    }
    std::string text;
};

std::string runStream(const Function &f, bool hex, Input &in, const StreamShape &shape, Outcome &outcome) {
    StringOutput out;
    outcome = evaluateStream(f, hex, in, out, shape);
    return std::move(out.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const uint32_t count = data[0] & 3;
    const bool hex = (data[0] & 4) != 0;
    // Worker threads for one input in eight: a hand-over to a thread costs
    // more than the rest of a run.
    const bool threads = (data[0] & 8) != 0 && (data[1] & 3) == 3;
    StreamShape shape;
    shape.threads = 1;  // or the pool below
    // Blocks of 4, 16, 64 or 256 bytes; on the worker threads, where each
    // block is a hand-over, of 16, 32, 64 or 128.
    const unsigned sizes = (data[0] >> 4) & 3;
    shape.block = threads ? std::size_t(16) << sizes : std::size_t(4) << 2 * sizes;
    shape.maxLine = std::max(shape.block, std::size_t(16) << 2 * (data[0] >> 6));  // 16 to 1024
    // Room for 1 to 64 results: a block whose buffer fills goes on after it is written.
    shape.results = (maxNumberText + 1) * (1 + (data[1] >> 2));
    uint32_t seed = data[1] * 0x01000193u + 0x811c9dc5u;
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);
    const Function f = makeFunction(count);

    // Line by line, what batch mode must write and say.
    std::string expectedOut;
    Outcome expected;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size() && expected.status == 0;) {
        std::size_t newline = text.find('\n', at);
        std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view whole = text.substr(at, stop - at);
        // A byte-order mark at the start of the text is no part of line 1
        // (but of its length).
        const std::string_view line = at == 0 && whole.substr(0, 3) == "\xef\xbb\xbf" ? whole.substr(3) : whole;
        // A text of the mark alone holds no line, as an empty one.
        if (line.empty() && newline == std::string_view::npos && whole.size() == 3) break;
        at = stop + 1;
        ++lineNumber;

        const std::vector<std::string_view> args = splitLine(line.data(), line.data() + line.size());
        if (args != splitByRule(line)) fail("splitLine differs from the rule", line);
        for (std::string_view a : args) {
            checkNumber(a);
            checkQuote(a);
        }
        const Verdict v = judge(f, args);
        checkSingleCall(f, args, v, hex, line);

        double quick[4] = {};
        if (parseLineFast(line.data(), line.data() + line.size(), quick, count)) {
            if (!v.valid) fail("the quick path accepts a line the careful one refuses: " + v.message, line);
            for (uint32_t i = 0; i < count; ++i)
                if (bitsOf(quick[i]) != bitsOf(v.values[i]))
                    fail("the quick path reads argument " + std::to_string(i + 1) + " as " + show(quick[i]) +
                             ", the careful one as " + show(v.values[i]),
                         line);
        }
        // A carriage return with more than white space after it.
        bool innerReturn = false;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '\r' && !isBlankLine(line.data() + i, line.data() + line.size())) innerReturn = true;
        if (whole.size() > shape.maxLine) {
            // The reader sees only the first maxLine + 1 bytes of the line.
            const std::string_view seen = whole.substr(0, shape.maxLine + 1);
            const std::size_t cr = seen.find('\r');
            expected = {2, "line " + std::to_string(lineNumber) + ": longer than " + std::to_string(shape.maxLine) +
                               " bytes" + (cr != std::string_view::npos && cr + 1 != seen.size() ? carriageReturnHint : "")};
        } else if (count > 0 && isBlankLine(line.data(), line.data() + line.size())) {
            if (!args.empty()) fail("a blank line splits into arguments", line);
            expectedOut += "\n";
        } else if (v.valid) {
            expectedOut += expectedResult(count, v.values, hex) + "\n";
        } else {
            expected = {2, "line " + std::to_string(lineNumber) + ": " + v.message +
                               (args.size() != count && innerReturn ? carriageReturnHint : "")};
        }
    }

    // The whole text as one argument, as a quoted shell word hands it over.
    checkSingleCall(f, {text}, judge(f, {text}), hex, text);

    // Batch mode on the text in one piece, in blocks as large as the longest
    // line, on the reading thread.
    StreamShape large = shape;
    large.block = shape.maxLine;
    Outcome whole;
    PieceInput once(text, {});
    const std::string wholeOut = runStream(f, hex, once, large, whole);
    if (whole.status != expected.status || whole.message != expected.message || wholeOut != expectedOut)
        fail("batch mode says (" + std::to_string(whole.status) + ") '" + whole.message + "' after " +
                 quote(wholeOut) + ", expected (" + std::to_string(expected.status) + ") '" + expected.message +
                 "' after " + quote(expectedOut),
             text);

    // And cut into pieces of 1 to 64 bytes; on the worker threads into
    // pieces of 1 to 256 bytes, since each cut waits for every block handed
    // on before it.
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
        seed = seed * 1103515245u + 12345u;
        at += 1 + (seed >> 16) % (threads ? 256 : 64);
        if (at >= text.size()) break;
        cuts.push_back(at);
    }
    static const WorkerPoolPtr pool = makeWorkerPool(3);  // one for all runs: threads cost far more than a run
    shape.pool = threads ? pool.get() : nullptr;
    Outcome pieces;
    PieceInput cut(text, cuts);
    const std::string piecesOut = runStream(f, hex, cut, shape, pieces);
    if (pieces.status != whole.status || pieces.message != whole.message || piecesOut != wholeOut)
        fail("batch mode on " + std::to_string(cuts.size() + 1) + " pieces says (" + std::to_string(pieces.status) +
                 ") '" + pieces.message + "' after " + std::to_string(piecesOut.size()) +
                 " bytes, in one piece (" + std::to_string(whole.status) + ") '" + whole.message + "' after " +
                 std::to_string(wholeOut.size()) + " bytes",
             text);
    return 0;
}
