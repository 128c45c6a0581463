// zdl compare: two plug-ins, or one and a record of another, held against
// each other bit for bit, function by function, in every setting.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "commands/commands.hpp"
#include "compare/inputs.hpp"
#include "compare/record.hpp"
#include "host/fault.hpp"
#include "host/fpstate.hpp"
#include "report/escape.hpp"
#include "text/numbers.hpp"

namespace zdl {

namespace {

std::string compareHelp() {
    std::string help =
        "Usage: zdl compare A B [--count N] [--seed N] [--input FILE] [--json]\n"
        "       zdl compare --record FILE A [--count N] [--seed N] [--input FILE] [--json]\n"
        "       zdl compare --against FILE B [--json]\n"
        "\n"
        "Calls the functions of plug-ins A and B that have the same name and number of\n"
        "arguments with the same inputs and compares the results bit for bit (NaN\n"
        "payloads included); the functions in only one of them are listed. Each\n"
        "function is called under every rounding mode";
    help += hasX87Precision() ? " and x87 precision (24, 53, 64 bits)" : "";
    help +=
        ",\n"
        "with the special values (±0, ±inf, quiet and signalling NaNs with\n"
        "payloads, the least and largest subnormals and normals, ±1; for two\n"
        "arguments every pair of them), N calls of seeded random doubles (random bit\n"
        "patterns, and magnitudes over the whole exponent range; --count, default\n"
        "100000, at most 1000000) and the lines of --input FILE, in zdl call's\n"
        "grammar, for the functions of as many arguments as a line holds.\n"
        "\n"
        "The report gives the seed (--seed repeats a run), the calls made and the\n"
        "results that differ per function, with the first few inputs and both\n"
        "results as zdl call --hex prints them, and how long the run took. --json\n"
        "prints it as one JSON document.\n"
        "\n"
        "--record FILE A writes the inputs and A's results to FILE, a text file any\n"
        "build reads; --against FILE B replays it on B, on any platform. Calls\n"
        "recorded at an x87 precision this build cannot set are skipped and counted.\n"
        "\n"
        "Exit status: 0 every result agrees, 1 a result differs or a function is in\n"
        "only one of them, 2 an error.\n"
        "\n"
        "  zdl compare build/native/Tamberlo.so build/x86-64-v3/Tamberlo.so\n";
    return help;
}

constexpr std::size_t maxExamples = 5;

struct Example {
    std::vector<std::uint64_t> arguments;
    std::string setting;
    std::uint64_t a = 0, b = 0;
};

struct FunctionReport {
    std::string name;
    std::size_t arity = 0;
    std::size_t calls = 0, differences = 0, skipped = 0;
    std::vector<Example> examples;
};

struct Report {
    std::string a, b;  // what A and B are called in the text
    std::uint64_t seed = 0;
    std::size_t count = 0, inputLines = 0;
    bool replay = false;
    std::vector<Setting> settings;
    std::vector<std::string> onlyA, onlyB;  // "NAME (N arguments)"
    std::vector<FunctionReport> functions;
    double seconds = 0;
    bool identical() const {
        if (!onlyA.empty() || !onlyB.empty()) return false;
        for (const FunctionReport &f : functions)
            if (f.differences) return false;
        return true;
    }
};

std::string arguments(std::size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); }

void noteDifference(FunctionReport &f, const std::uint64_t *args, const Setting &s, std::uint64_t a, std::uint64_t b) {
    ++f.differences;
    if (f.examples.size() < maxExamples)
        f.examples.push_back({std::vector<std::uint64_t>(args, args + f.arity), settingText(s), a, b});
}

std::string textReport(const Report &r) {
    std::string out = "zdl compare, seed " + std::to_string(r.seed) + "\nA: " + printable(r.a) +
                      (r.replay ? " (a record)" : "") + "\nB: " + printable(r.b) + "\n";
    if (!r.replay) {
        out += std::to_string(r.count) + " random calls a function and setting, besides " +
               std::to_string(specialBits().size()) + " special values (every pair for two arguments)";
        if (r.inputLines) out += " and " + std::to_string(r.inputLines) + " input lines";
        out += "\n";
    }
    out += "settings:";
    for (std::size_t i = 0; i < r.settings.size(); ++i) out += (i ? ", " : " ") + settingText(r.settings[i]);
    out += hasX87Precision() ? "\n" : " (no x87 precision on this build: 53 bits)\n";
    for (const std::string &n : r.onlyA) out += "only in A: " + n + "\n";
    for (const std::string &n : r.onlyB) out += "only in B: " + n + "\n";
    std::size_t width = 8;
    for (const FunctionReport &f : r.functions) width = std::max(width, printable(f.name).size());
    std::size_t calls = 0, differences = 0, differing = 0, skipped = 0;
    if (!r.functions.empty()) {
        out += "function" + std::string(width - 8 + 2, ' ') + "calls      differences\n";
        for (const FunctionReport &f : r.functions) {
            const std::string name = printable(f.name);
            std::string c = std::to_string(f.calls);
            out += name + std::string(width - name.size() + 2, ' ') + c + std::string(c.size() < 11 ? 11 - c.size() : 1, ' ') +
                   std::to_string(f.differences);
            if (f.skipped) out += ", " + std::to_string(f.skipped) + " skipped";
            out += "\n";
            for (const Example &e : f.examples)
                out += "    " + callText(f.name, e.arguments.data(), f.arity) + " " + e.setting + ": A " + formatBits(e.a, true) + ", B " +
                       formatBits(e.b, true) + "\n";
            calls += f.calls;
            differences += f.differences;
            differing += f.differences ? 1 : 0;
            skipped += f.skipped;
        }
    }
    char seconds[32];
    std::string time = std::string(seconds, std::to_chars(seconds, seconds + sizeof seconds, r.seconds, std::chars_format::fixed, 2).ptr) + " s";
    if (r.identical()) {
        out += "identical: all " + std::to_string(calls) + " results agree bit for bit";
    } else {
        out += "different: " + std::to_string(differences) + " of " + std::to_string(calls) + " results differ, in " +
               std::to_string(differing) + (differing == 1 ? " function" : " functions");
        const std::size_t alone = r.onlyA.size() + r.onlyB.size();
        if (alone) out += "; " + std::to_string(alone) + (alone == 1 ? " function" : " functions") + " in only one";
    }
    if (skipped) out += "; " + std::to_string(skipped) + " calls skipped (an x87 precision this build cannot set)";
    return out + " (" + time + ")\n";
}

std::string jsonReport(const Report &r) {
    std::string out = std::string("{\"identical\": ") + (r.identical() ? "true" : "false") +
                      ", \"seed\": " + std::to_string(r.seed) + ", \"functions\": [";
    for (std::size_t i = 0; i < r.functions.size(); ++i) {
        const FunctionReport &f = r.functions[i];
        out += (i ? ",\n  " : "\n  ") + std::string("{\"name\": ") + jsonString(f.name) + ", \"calls\": " +
               std::to_string(f.calls) + ", \"differences\": " + std::to_string(f.differences) + ", \"examples\": [";
        for (std::size_t k = 0; k < f.examples.size(); ++k) {
            const Example &e = f.examples[k];
            out += k ? ", {\"arguments\": [" : "{\"arguments\": [";
            for (std::size_t j = 0; j < e.arguments.size(); ++j)
                out += (j ? ", \"" : "\"") + formatBits(e.arguments[j], true) + "\"";
            out += "], \"mode\": " + jsonString(e.setting) + ", \"a\": \"" + formatBits(e.a, true) + "\", \"b\": \"" +
                   formatBits(e.b, true) + "\"}";
        }
        out += "]}";
    }
    return out + (r.functions.empty() ? "]}\n" : "\n]}\n");
}

struct Options {
    std::vector<std::string> plugins;
    std::string record, against, input;
    std::uint64_t seed = 0;
    bool hasSeed = false;
    std::size_t count = 100000;
    bool json = false, help = false;
};

// "--count" and "--count=N" alike; false with the message.
bool parseOptions(int argc, char **argv, Options &o, std::string &problem) {
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.plugins.push_back(a);
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--json") {
            o.json = true;
            continue;
        }
        std::string value;
        const std::size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        if (name != "--record" && name != "--against" && name != "--input" && name != "--count" && name != "--seed") {
            problem = "unknown option " + printable(a);
            return false;
        }
        if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            problem = name + " without its value";
            return false;
        }
        if (name == "--record") o.record = value;
        if (name == "--against") o.against = value;
        if (name == "--input") o.input = value;
        if (name == "--count" || name == "--seed") {
            std::uint64_t n = 0;
            const char *first = value.data(), *last = first + value.size();
            auto [p, ec] = std::from_chars(first, last, n);
            // A million calls a function hold 16 MB of inputs for two arguments,
            // and a record of twelve settings 96 MB of results.
            const std::uint64_t limit = name == "--count" ? 1000000 : (std::uint64_t(1) << 53) - 1;
            if (value.empty() || ec != std::errc() || p != last || n > limit) {
                problem = name + " takes a whole number from 0 to " + std::to_string(limit) + ", not " + quote(value);
                return false;
            }
            if (name == "--count") o.count = n;
            else o.seed = n, o.hasSeed = true;
        }
    }
    return true;
}

// A function's key: its name and argument count.
bool sameFunction(const Function &f, const std::string &name, std::size_t arity) {
    return f.callable() && f.name == name && f.descriptor.argumentCount == arity;
}

const Function *findFunction(const Snapshot &table, const std::string &name, std::size_t arity) {
    for (const Function &f : table.functions)
        if (sameFunction(f, name, arity)) return &f;
    return nullptr;
}

// The functions compared: every callable one, the first of each name and
// argument count (a second of the same is what a host never reaches).
std::vector<const Function *> callable(const Snapshot &table) {
    std::vector<const Function *> out;
    for (const Function &f : table.functions)
        if (f.callable() && findFunction(table, f.name, f.descriptor.argumentCount) == &f) out.push_back(&f);
    return out;
}

Inputs inputsFor(const Function &f, const Options &o, const InputLines &lines, std::uint64_t seed) {
    Inputs in;
    in.arity = f.descriptor.argumentCount;
    addSpecials(in);
    if (in.arity < lines.byArity.size())
        in.bits.insert(in.bits.end(), lines.byArity[in.arity].bits.begin(), lines.byArity[in.arity].bits.end());
    addRandom(in, seed, f.name, o.count);
    return in;
}

std::string faulted(const Function &f, const std::string &which, const std::uint64_t *args, const Setting &s,
                    const std::string &fault) {
    return printable(f.name) + " of " + printable(which) + " faulted on " + callText(f.name, args, f.descriptor.argumentCount) +
           " " + settingText(s) + ": " + fault + " (zdl check tells more)";
}

int emit(const Report &r, bool json) {
    say(json ? jsonReport(r) : textReport(r));
    return r.identical() ? exitOk : exitRuleBroken;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int compareCommand(int argc, char **argv) {
    Options o;
    std::string problem;
    if (!parseOptions(argc, argv, o, problem)) return usage(problem, "compare");
    if (o.help) return say(compareHelp()), exitOk;
    if (!o.record.empty() && !o.against.empty()) return usage("--record and --against go in separate runs", "compare");
    const std::size_t wanted = o.record.empty() && o.against.empty() ? 2 : 1;
    if (o.plugins.size() != wanted)
        return usage(wanted == 2 ? "compare takes two plug-ins, A and B" : "--record and --against take one plug-in",
                     "compare");
    if (!o.against.empty() && (o.hasSeed || !o.input.empty()))
        return usage("--against replays the record's inputs: no --seed or --input", "compare");
    InputLines lines;
    if (!o.input.empty() && !readInputLines(o.input, lines, problem)) return error(problem);
    Record record;
    if (!o.against.empty() && !readRecord(o.against, record, problem)) return error(problem);

    Library libraries[2];
    Table tables[2];
    int status = exitOk;
    for (std::size_t i = 0; i < wanted; ++i)
        if (!loadValid(o.plugins[i], libraries[i], tables[i], status)) return status;
    useHostDefaults();
    catchCallbackFaults();
    const auto start = std::chrono::steady_clock::now();

    Report r;
    r.seed = o.against.empty() ? (o.hasSeed ? o.seed : clockSeed()) : record.seed;
    r.count = o.count;
    r.inputLines = lines.lines;
    r.settings = o.against.empty() ? allSettings() : record.settings;
    std::uint64_t result[2];
    std::string fault;

    if (!o.against.empty()) {  // the record against B
        r.replay = true;
        r.a = o.against;
        r.b = o.plugins[0];
        const Snapshot &b = tables[0].snapshot;
        for (const RecordedFunction &rf : record.functions) {
            const Function *f = findFunction(b, rf.name, rf.inputs.arity);
            if (!f) {
                r.onlyA.push_back(printable(rf.name) + " (" + arguments(rf.inputs.arity) + ")");
                continue;
            }
            FunctionReport fr;
            fr.name = rf.name;
            fr.arity = rf.inputs.arity;
            BitCaller caller(f->descriptor);
            const std::size_t calls = rf.inputs.calls(), settings = r.settings.size();
            for (std::size_t s = 0; s < settings; ++s) {
                const Setting &setting = r.settings[s];
                if (setting.call.precision != 53 && !hasX87Precision()) {
                    fr.skipped += calls;
                    continue;
                }
                for (std::size_t c = 0; c < calls; ++c) {
                    const std::uint64_t *args = rf.inputs.at(c);
                    if (!caller.call(args, setting, result[1], fault))
                        return error(faulted(*f, r.b, args, setting, fault));
                    ++fr.calls;
                    const std::uint64_t recorded = rf.results[c * settings + s];
                    if (recorded != result[1]) noteDifference(fr, args, setting, recorded, result[1]);
                }
            }
            r.functions.push_back(std::move(fr));
        }
        for (const Function *f : callable(b)) {
            bool recorded = false;
            for (const RecordedFunction &rf : record.functions)
                recorded = recorded || sameFunction(*f, rf.name, rf.inputs.arity);
            if (!recorded) r.onlyB.push_back(printable(f->name) + " (" + arguments(f->descriptor.argumentCount) + ")");
        }
        r.seconds = since(start);
        return emit(r, o.json);
    }

    if (!o.record.empty()) {  // A's results, written down
        record.seed = r.seed;
        record.settings = r.settings;
        std::size_t calls = 0;
        for (const Function *f : callable(tables[0].snapshot)) {
            RecordedFunction rf{f->name, inputsFor(*f, o, lines, r.seed), {}};
            BitCaller caller(f->descriptor);
            const std::size_t n = rf.inputs.calls();
            rf.results.resize(n * r.settings.size());
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t s = 0; s < r.settings.size(); ++s) {
                    if (!caller.call(rf.inputs.at(c), r.settings[s], rf.results[c * r.settings.size() + s], fault))
                        return error(faulted(*f, o.plugins[0], rf.inputs.at(c), r.settings[s], fault));
                    ++calls;
                }
            record.functions.push_back(std::move(rf));
        }
        if (!writeRecord(o.record, record, problem)) return error(problem);
        r.seconds = since(start);
        char seconds[32];
        const std::string time(seconds, std::to_chars(seconds, seconds + sizeof seconds, r.seconds, std::chars_format::fixed, 2).ptr);
        if (o.json)
            say("{\"recorded\": " + jsonString(o.record) + ", \"seed\": " + std::to_string(r.seed) + ", \"functions\": " +
                std::to_string(record.functions.size()) + ", \"calls\": " + std::to_string(calls) + "}\n");
        else
            say("zdl compare: recorded " + std::to_string(calls) + " calls of " + std::to_string(record.functions.size()) +
                " functions of " + printable(o.plugins[0]) + " in " + printable(o.record) + ", seed " +
                std::to_string(r.seed) + " (" + time + " s)\n");
        return exitOk;
    }

    // A against B.
    r.a = o.plugins[0];
    r.b = o.plugins[1];
    const Snapshot &a = tables[0].snapshot, &b = tables[1].snapshot;
    for (const Function *f : callable(b))
        if (!findFunction(a, f->name, f->descriptor.argumentCount))
            r.onlyB.push_back(printable(f->name) + " (" + arguments(f->descriptor.argumentCount) + ")");
    for (const Function *fa : callable(a)) {
        const Function *fb = findFunction(b, fa->name, fa->descriptor.argumentCount);
        if (!fb) {
            r.onlyA.push_back(printable(fa->name) + " (" + arguments(fa->descriptor.argumentCount) + ")");
            continue;
        }
        FunctionReport fr;
        fr.name = fa->name;
        fr.arity = fa->descriptor.argumentCount;
        const Inputs in = inputsFor(*fa, o, lines, r.seed);
        BitCaller callers[2] = {BitCaller(fa->descriptor), BitCaller(fb->descriptor)};
        for (const Setting &s : r.settings)
            for (std::size_t c = 0; c < in.calls(); ++c) {
                const std::uint64_t *args = in.at(c);
                for (int side = 0; side < 2; ++side)
                    if (!callers[side].call(args, s, result[side], fault))
                        return error(faulted(side ? *fb : *fa, side ? r.b : r.a, args, s, fault));
                ++fr.calls;
                if (result[0] != result[1]) noteDifference(fr, args, s, result[0], result[1]);
            }
        r.functions.push_back(std::move(fr));
    }
    r.seconds = since(start);
    return emit(r, o.json);
}

}  // namespace zdl
