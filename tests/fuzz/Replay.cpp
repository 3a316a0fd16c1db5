// Runs a fuzz target's entry point over saved inputs, without the fuzzing engine, so that the ordinary
// build replays them: replay FILE-OR-FOLDER... A fault shows as a crash or a sanitizer's report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        if (!std::filesystem::is_directory(given)) {
            inputs.push_back(given);
            continue;
        }
        const size_t first = inputs.size();
        for (const auto& entry : std::filesystem::directory_iterator(given)) {
            inputs.push_back(entry.path());
        }
        std::sort(inputs.begin() + static_cast<long>(first), inputs.end());
    }
    bool ok = !inputs.empty();
    for (const auto& input : inputs) {
        ok = Replay(input) && ok;
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return ok ? 0 : 1;
}
