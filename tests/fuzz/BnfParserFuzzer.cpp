// Grammar files as outside bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "graph/grammar/BnfParser.h"

// Writes the input to a file, since ParseBnf is given a path, and drops the result: only a crash
// or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioEngine::Speech::Asr::BnfParser parser;
    AudioEngine::Speech::Asr::BnfResult result;
    parser.ParseBnf(MurmelFuzz::WriteInput(data, size, "config.bnf"), result);
    return 0;
}
