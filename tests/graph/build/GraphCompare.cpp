/*
 * Reads a graph set's files back into memory and prices label sequences on its graph. A path drawn
 * by RandomPaths goes back through Cost, either on the graph it came from or, once the caller has
 * translated its word ids, on another graph, so two graphs can be compared without matching their
 * states. The two text readers supply what that translation needs. Nothing is kept between calls.
 */
#include "GraphCompare.h"

#include <limits>
#include <sstream>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/randgen.h>
#include <fst/shortest-distance.h>

#include "kit/Files.h"

namespace GraphCompare {
namespace {

// Each arc carries its label on both sides at weight One, so composing with the line restricts
// labels and adds no cost. An empty list gives one state that is both start and final, which
// accepts just the empty sequence.
fst::StdVectorFst Linear(const std::vector<int>& labels) {
    fst::StdVectorFst line;
    int state = line.AddState();
    line.SetStart(state);
    for (const int label : labels) {
        const int next = line.AddState();
        line.AddArc(state, fst::StdArc(label, label, fst::TropicalWeight::One(), next));
        state = next;
    }
    line.SetFinal(state, fst::TropicalWeight::One());
    return line;
}

}  // namespace

std::unique_ptr<fst::StdVectorFst> ReadGraph(const std::string& path) {
    std::istringstream stream(TestKit::ReadFile(path));
    return std::unique_ptr<fst::StdVectorFst>(fst::StdVectorFst::Read(stream, fst::FstReadOptions(path)));
}

std::vector<Path> RandomPaths(const fst::StdVectorFst& graph, int count, int seed) {
    std::vector<Path> paths;
    const fst::UniformArcSelector<fst::StdArc> selector(seed);
    // A walk may take 400 arcs; one that is cut there has no final state, so fewer than `count`
    // paths can come back.
    const fst::RandGenOptions<fst::UniformArcSelector<fst::StdArc>> options(selector, 400, count);
    fst::StdVectorFst drawn;
    fst::RandGen(graph, &drawn, options);
    // The drawn paths form a tree from the start state; follow each branch to its final state.
    struct Item {
        int state;
        Path path;
    };
    std::vector<Item> stack{{static_cast<int>(drawn.Start()), {}}};
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (drawn.Final(item.state) != fst::TropicalWeight::Zero()) {
            paths.push_back(item.path);
        }
        for (fst::ArcIterator<fst::StdVectorFst> arc(drawn, item.state); !arc.Done(); arc.Next()) {
            Item next{static_cast<int>(arc.Value().nextstate), item.path};
            // Each side drops its ε on its own, so the two lists may differ in length: arcs 5:0
            // and 6:3 give inputs 5, 6 and output 3.
            if (arc.Value().ilabel != 0) {
                next.path.inputs.push_back(arc.Value().ilabel);
            }
            if (arc.Value().olabel != 0) {
                next.path.outputs.push_back(arc.Value().olabel);
            }
            stack.push_back(std::move(next));
        }
    }
    return paths;
}

float Cost(const fst::StdVectorFst& graph, const Path& path) {
    fst::StdVectorFst inputs = Linear(path.inputs);
    fst::StdVectorFst outputs = Linear(path.outputs);
    fst::StdVectorFst sorted = graph;
    // Compose needs one side sorted on the labels being matched; the copy is there because the
    // caller's graph is const.
    fst::ArcSort(&sorted, fst::ILabelCompare<fst::StdArc>());
    fst::StdVectorFst left;
    fst::Compose(inputs, sorted, &left);
    fst::ArcSort(&left, fst::OLabelCompare<fst::StdArc>());
    fst::StdVectorFst both;
    fst::Compose(left, outputs, &both);
    // Compose trims incomplete paths, so no start state means that no path carries both label
    // sequences.
    if (both.Start() == fst::kNoStateId) {
        return std::numeric_limits<float>::infinity();
    }
    // Adding up paths in the tropical semiring takes their minimum, so this is the cheapest path,
    // its final weight included.
    return fst::ShortestDistance(both).Value();
}

std::map<std::string, int> ReadWords(const std::string& path) {
    std::map<std::string, int> words;
    std::istringstream text(TestKit::ReadFile(path));
    for (std::string line; std::getline(text, line) && line.rfind("<Version>", 0) != 0;) {
        // Splitting at the last gap keeps a word's own blanks: "a b 7" gives "a b" and 7.
        const size_t gap = line.find_last_of("\t ");
        words[line.substr(0, gap)] = std::stoi(line.substr(gap + 1));
    }
    return words;
}

std::multimap<std::string, std::string> ReadAddrMap(const std::string& path) {
    std::multimap<std::string, std::string> map;
    std::istringstream text(TestKit::ReadFile(path));
    for (std::string line; std::getline(text, line);) {
        const size_t tab = line.find('\t');
        // A third field, the slot, is left out; without one, npos as the length takes the rest of
        // the line.
        const size_t end = line.find('\t', tab + 1);
        map.emplace(line.substr(0, tab),
                    line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1));
    }
    return map;
}

}  // namespace GraphCompare
