// The driver shared by the fuzz targets in the normal and sanitizer builds.
// Each target defines LLVMFuzzerTestOneInput, so the same target runs under
// libFuzzer in the clang fuzz build (scripts/fuzz.sh) and under this driver:
//
//   fuzz_target FILE_OR_FOLDER...            runs every file once (replay)
//   fuzz_target --mutate SECONDS [--runs N] [--seed S] [--save DIR] FILE_OR_FOLDER...
//                                            mutates the files in this process
//
// The mutation mode has no coverage feedback; it is the short run of the
// sanitizer build, cheap enough for every test run. An input that kills the
// process under AddressSanitizer is written to the --save folder first.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Inputs above this are cut: they only slow the run down.
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 20;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxInputBytes)
        bytes.resize(kMaxInputBytes);
    return bytes;
}

std::vector<fs::path> CollectFiles(const std::vector<std::string>& args) {
    std::vector<fs::path> files;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg, ec)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else if (fs::is_regular_file(arg, ec)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "fuzz: no such file or folder: %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return files;
}

const Bytes* g_current = nullptr;
fs::path g_save_dir;

[[maybe_unused]] void SaveCurrentInput() {
    if (g_current == nullptr || g_save_dir.empty())
        return;
    std::error_code ec;
    fs::create_directories(g_save_dir, ec);
    fs::path out = g_save_dir / "crash-input";
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(g_current->data()),
               static_cast<std::streamsize>(g_current->size()));
    std::fprintf(stderr, "fuzz: the input that failed is in %s\n", out.c_str());
}

// Byte-level changes of the kinds that find parser faults: flips, interesting
// values, copied and removed runs, and pieces of another input.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    Bytes Mutate(const Bytes& input, const Bytes& other) {
        Bytes out = input;
        const int changes = 1 + static_cast<int>(Below(8));
        for (int i = 0; i < changes; ++i)
            MutateOnce(out, other);
        if (out.size() > kMaxInputBytes)
            out.resize(kMaxInputBytes);
        return out;
    }

private:
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : random_() % n; }

    void MutateOnce(Bytes& b, const Bytes& other) {
        static const uint32_t kInteresting[] = {0,    1,      0x7f,       0x80,      0xff,
                                                0x100, 0x7fff, 0x8000,     0xffff,    0x10000,
                                                0x7fffffff, 0x80000000, 0xffffffff};
        static const char* const kTokens[] = {"obj", "endobj", "stream", "endstream", "R",
                                              "<<",  ">>",     "[",      "]",         "/Length",
                                              "/Filter", "/FlateDecode", "xref", "trailer",
                                              "-1",  "999999999", "0 0 R", "BT", "ET", "Tj",
                                              "q",   "Q",     "cm", "Do", "begincidrange",
                                              "endbfrange", "usecmap"};
        switch (Below(b.empty() ? 1 : 7)) {
            case 0: {  // insert a token or a random byte
                std::string token = Below(2) ? kTokens[Below(std::size(kTokens))]
                                             : std::string(1, static_cast<char>(Below(256)));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(Below(b.size() + 1)),
                         token.begin(), token.end());
                break;
            }
            case 1:  // flip a bit
                b[Below(b.size())] ^= static_cast<uint8_t>(1u << Below(8));
                break;
            case 2:  // set a byte
                b[Below(b.size())] = static_cast<uint8_t>(Below(256));
                break;
            case 3: {  // erase a run
                std::size_t at = Below(b.size());
                std::size_t n = 1 + Below(std::min<std::size_t>(b.size() - at, 64));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + n));
                break;
            }
            case 4: {  // repeat a run
                std::size_t at = Below(b.size());
                std::size_t n = 1 + Below(std::min<std::size_t>(b.size() - at, 64));
                Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + n));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(Below(b.size() + 1)), run.begin(),
                         run.end());
                break;
            }
            case 5: {  // write an interesting number as text
                std::string number = std::to_string(kInteresting[Below(std::size(kInteresting))]);
                std::size_t at = Below(b.size());
                for (std::size_t i = 0; i < number.size() && at + i < b.size(); ++i)
                    b[at + i] = static_cast<uint8_t>(number[i]);
                break;
            }
            default: {  // splice in a piece of another input
                if (other.empty())
                    break;
                std::size_t from = Below(other.size());
                std::size_t n = 1 + Below(std::min<std::size_t>(other.size() - from, 256));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(Below(b.size() + 1)),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + n));
                break;
            }
        }
    }

    std::mt19937_64 random_;
};

void Run(const Bytes& input) {
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    long long max_runs = -1;
    // A run is repeated with the seed it printed (and --runs as many as it made).
    std::optional<uint64_t> fixed_seed;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--mutate" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            max_runs = std::atoll(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            fixed_seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--save" && i + 1 < argc) {
            g_save_dir = argv[++i];
        } else {
            inputs.push_back(arg);
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(SaveCurrentInput);
#endif
    std::vector<Bytes> seeds;
    for (const fs::path& file : CollectFiles(inputs)) {
        seeds.push_back(ReadFile(file));
        Run(seeds.back());
    }
    std::fprintf(stderr, "fuzz: %zu inputs replayed\n", seeds.size());
    if (seconds <= 0)
        return 0;
    if (seeds.empty())
        seeds.push_back({});

    const uint64_t seed = fixed_seed ? *fixed_seed : std::random_device{}();
    std::fprintf(stderr, "fuzz: mutating for %.0f s, random seed %llu\n", seconds,
                 static_cast<unsigned long long>(seed));
    Mutator mutator(seed);
    std::mt19937_64 pick(seed ^ 0x9e3779b97f4a7c15ull);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long long runs = 0;
    while (std::chrono::steady_clock::now() < end && (max_runs < 0 || runs < max_runs)) {
        const Bytes& base = seeds[pick() % seeds.size()];
        const Bytes& other = seeds[pick() % seeds.size()];
        Run(mutator.Mutate(base, other));
        ++runs;
    }
    std::fprintf(stderr, "fuzz: %lld mutated inputs ran without a fault\n", runs);
    return 0;
}
