/*
 * Parses an nnet3 network from a stream, bare or wrapped in acoustic models, and turns it into the
 * graph that is evaluated. The config lines come first in the stream and refer to components
 * stored after them, so both are read before the graph is built. The graph is then prepared for
 * streaming and its context is worked out from the result.
 */
#include "kaldi_ext/nnet3/Nnet.h"

#include <string>
#include <utility>
#include <vector>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet3/ConfigReader.h"

namespace kaldi::nnet3 {
namespace {

bool IsEmptyLine(const std::string& line) {
    return line.empty() || line == "\r";
}

std::vector<std::string> ReadConfigLines(std::istream& is) {
    std::string line;
    // Takes the line end left behind by the token before the config; the loop below would
    // otherwise stop at once on an empty line.
    std::getline(is, line);
    Require(IsEmptyLine(line), "Expected newline in config file, got ", line);
    std::vector<std::string> lines;
    while (std::getline(is, line) && !IsEmptyLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

ComponentMap ReadComponents(std::istream& is, bool binary, bool half) {
    ExpectToken(is, binary, "<NumComponents>");
    int32_t count = 0;
    ReadBasicType(is, binary, &count);
    ComponentMap components;
    for (int32_t i = 0; i < count; ++i) {
        ExpectToken(is, binary, "<ComponentName>");
        std::string name;
        ReadToken(is, binary, &name);
        const bool isNew = components.emplace(name, Component::ReadNew(is, binary, half)).second;
        Require(isNew, "Two components are named ", name);
    }
    return components;
}

}  // namespace

void Nnet::Read(std::istream& is, bool binary, bool half) {
    int enclosingModels = 0;
    for (; PeekToken(is, binary) == 'T'; ++enclosingModels) {
        // Parsed only to get past it. Each one counted here also means one set of priors to read
        // after the network.
        TransitionModel().Read(is, binary);
    }
    if (half) {
        ExpectToken(is, binary, "<Half>");
    }
    ExpectToken(is, binary, "<Nnet3>");
    const std::vector<std::string> lines = ReadConfigLines(is);
    const ComponentMap components = ReadComponents(is, binary, half);
    ExpectToken(is, binary, "</Nnet3>");
    for (; enclosingModels > 0; --enclosingModels) {
        ReadPriors(is, binary, half);
    }

    // These steps may throw, so they work on a local graph, and the members change only once the
    // last of them has succeeded.
    NodeGraph graph = ReadConfig(lines, components);
    PrepareForStreaming(graph);
    mContext = ComputeContext(graph);
    mGraph = std::move(graph);
}

Vector<float> ReadPriors(std::istream& is, bool binary, bool half) {
    // The stored context may be stale; the network's own is used.
    for (const char* tag : {"<LeftContext>", "<RightContext>"}) {
        ExpectToken(is, binary, tag);
        int32_t context = 0;
        ReadBasicType(is, binary, &context);
    }
    ExpectToken(is, binary, "<Priors>");
    Vector<float> priors;
    priors.Read(is, binary, half);
    return priors;
}

}  // namespace kaldi::nnet3
