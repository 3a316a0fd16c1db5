#include "kaldi_ext/fstext/FstIo.h"

#include <algorithm>
#include <vector>

#include <fst/vector-fst.h>

#include "kaldi_ext/io/KaldiFile.h"

// OpenFst's own reader allocates by the counts in the file and trusts its properties and next states.
namespace fst {
namespace {

using kaldi::Require;

constexpr int32_t kFstMagic = 2125659606;
constexpr int32_t kOldestVersion = 2;
// A const FST of version 1 is aligned, as are later ones that say so.
constexpr int32_t kOldestConstVersion = 1;
constexpr int32_t kAlignedConstVersion = 1;
constexpr int64_t kFileAlign = 16;
constexpr int64_t kArcsPerRead = 1024;

constexpr char kVectorType[] = "vector";
constexpr char kConstType[] = "const";

// What follows the two type names.
struct Header {
    int32_t version;
    int32_t flags;
    uint64_t properties;
    int64_t start;
    int64_t numStates;
    int64_t numArcs;
};

// The state record of a const FST over 32-bit offsets: its arcs are arcs [first, first + arcs).
struct StoredConstState {
    float final;
    uint32_t first;
    uint32_t arcs;
    uint32_t inputEpsilons;
    uint32_t outputEpsilons;
};

struct StoredArc {
    int32_t input;
    int32_t output;
    float weight;
    int32_t next;
};

template <typename T>
T ReadRaw(std::istream& in) {
    T value{};
    kaldi::ReadBytes(in, &value, sizeof value);
    return value;
}

std::string ReadString(std::istream& in) {
    const auto size = ReadRaw<int32_t>(in);
    Require(kaldi::StreamCanHold(in, size, 1), "The graph file is cut short");
    std::string text(size, '\0');
    kaldi::ReadBytes(in, text.data(), text.size());
    return text;
}

TropicalWeight CheckedWeight(TropicalWeight weight) {
    Require(weight.Member(), "The graph has an invalid weight");
    return weight;
}

void SkipSymbolTable(std::istream& in) {
    ReadRaw<int32_t>(in);  // its magic number
    ReadString(in);        // its name
    ReadRaw<int64_t>(in);  // the next free key
    for (auto left = ReadRaw<int64_t>(in); left > 0; --left) {
        ReadString(in);
        ReadRaw<int64_t>(in);
    }
}

// Reads the header of a graph of one of the given types, and tells which it is.
Header ReadHeader(std::istream& in, bool acceptConst, std::string& type) {
    Require(ReadRaw<int32_t>(in) == kFstMagic, "Not a graph file");
    type = ReadString(in);
    Require(type == kVectorType || (acceptConst && type == kConstType),
            acceptConst ? "The graph is neither a vector nor a const FST" : "The graph is not a vector FST");
    Require(ReadString(in) == StdArc::Type(), "The graph does not have standard arcs");
    const auto header = ReadRaw<Header>(in);
    const int32_t oldest = type == kConstType ? kOldestConstVersion : kOldestVersion;
    Require(header.version >= oldest, "The graph file has the obsolete version ", header.version);
    for (const int32_t table : {FstHeader::HAS_ISYMBOLS, FstHeader::HAS_OSYMBOLS}) {
        if ((header.flags & table) != 0) {
            SkipSymbolTable(in);
        }
    }
    Require(header.numStates >= 0 && header.numStates <= std::numeric_limits<int32_t>::max() &&
                header.start >= kNoStateId && header.start < header.numStates,
            "The graph has an invalid start or number of states");
    return header;
}

// Skips to the next multiple of the alignment, counted from the start of the file.
void AlignInput(std::istream& in) {
    for (int64_t step = 0; step < kFileAlign; ++step) {
        const auto position = static_cast<int64_t>(in.tellg());
        Require(position >= 0, "The graph file is cut short");
        if (position % kFileAlign == 0) {
            return;
        }
        ReadRaw<char>(in);
    }
}

std::unique_ptr<StdVectorFst> ReadVectorBody(std::istream& in, const Header& header) {
    auto graph = std::make_unique<StdVectorFst>();
    if (kaldi::StreamCanHold(in, header.numStates, sizeof(float) + sizeof(int64_t))) {
        graph->ReserveStates(static_cast<int32_t>(header.numStates));
    }
    // A block of arcs at a time, since a keyword start reads its graph again; a count that the file does
    // not hold fails at its end, having allocated only that far.
    std::vector<StoredArc> arcs;
    for (int32_t state = 0; state < header.numStates; ++state) {
        graph->SetFinal(graph->AddState(), CheckedWeight(ReadRaw<float>(in)));
        auto left = ReadRaw<int64_t>(in);
        graph->ReserveArcs(state, static_cast<size_t>(std::clamp<int64_t>(left, 0, kArcsPerRead)));
        for (; left > 0; left -= static_cast<int64_t>(arcs.size())) {
            arcs.resize(static_cast<size_t>(std::min(left, kArcsPerRead)));
            kaldi::ReadBytes(in, arcs.data(), arcs.size() * sizeof(StoredArc));
            for (const StoredArc& arc : arcs) {
                Require(arc.input >= 0 && arc.output >= 0 && arc.next >= 0 && arc.next < header.numStates,
                        "State ", state, " of the graph has an invalid arc");
                graph->AddArc(state, StdArc(arc.input, arc.output, CheckedWeight(arc.weight), arc.next));
            }
        }
    }
    graph->SetStart(static_cast<int32_t>(header.start));
    return graph;
}

// A const FST is an array of states and then one of arcs, each state naming its run of arcs.
std::unique_ptr<StdVectorFst> ReadConstBody(std::istream& in, const Header& header) {
    const bool aligned =
        header.version == kAlignedConstVersion || (header.flags & FstHeader::IS_ALIGNED) != 0;
    if (aligned) {
        AlignInput(in);
    }
    Require(kaldi::StreamCanHold(in, header.numStates, sizeof(StoredConstState)),
            "The graph file is cut short");
    std::vector<StoredConstState> states(static_cast<size_t>(header.numStates));
    kaldi::ReadBytes(in, states.data(), states.size() * sizeof(StoredConstState));
    if (aligned) {
        AlignInput(in);
    }
    Require(header.numArcs >= 0, "The graph has an invalid number of arcs");
    Require(kaldi::StreamCanHold(in, header.numArcs, sizeof(StoredArc)), "The graph file is cut short");
    std::vector<StoredArc> arcs(static_cast<size_t>(header.numArcs));
    kaldi::ReadBytes(in, arcs.data(), arcs.size() * sizeof(StoredArc));

    auto graph = std::make_unique<StdVectorFst>();
    graph->ReserveStates(static_cast<int32_t>(header.numStates));
    for (int32_t state = 0; state < header.numStates; ++state) {
        const StoredConstState& stored = states[static_cast<size_t>(state)];
        const int64_t end = int64_t{stored.first} + stored.arcs;
        Require(end <= header.numArcs, "State ", state, " of the graph names arcs it does not hold");
        graph->SetFinal(graph->AddState(), CheckedWeight(stored.final));
        graph->ReserveArcs(state, stored.arcs);
        for (int64_t i = stored.first; i < end; ++i) {
            const StoredArc& arc = arcs[static_cast<size_t>(i)];
            Require(arc.input >= 0 && arc.output >= 0 && arc.next >= 0 && arc.next < header.numStates,
                    "State ", state, " of the graph has an invalid arc");
            graph->AddArc(state, StdArc(arc.input, arc.output, CheckedWeight(arc.weight), arc.next));
        }
    }
    graph->SetStart(static_cast<int32_t>(header.start));
    return graph;
}

std::unique_ptr<StdVectorFst> ReadGraph(const std::string& path, bool acceptConst) {
    kaldi::Input input(path);
    std::istream& in = input.Stream();
    std::string type;
    const Header header = ReadHeader(in, acceptConst, type);
    return type == kConstType ? ReadConstBody(in, header) : ReadVectorBody(in, header);
}

}  // namespace

std::unique_ptr<StdVectorFst> ReadFstKaldi(const std::string& path) {
    return ReadGraph(path, false);
}

std::unique_ptr<StdVectorFst> ReadFstKaldiGeneric(const std::string& path) {
    return ReadGraph(path, true);
}

void WriteFstKaldi(const StdVectorFst& graph, const std::string& path) {
    kaldi::Output output(path, true, false);
    Require(graph.Write(output.Stream(), FstWriteOptions(path)) && output.Close(), "Failed to write ", path);
}

}  // namespace fst
