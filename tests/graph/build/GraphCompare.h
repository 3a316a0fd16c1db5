#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fst/vector-fst.h>

// Compares two decoding graphs whose words are numbered differently: the cheapest path that reads
// given transition ids and puts out given words must cost the same in both.
namespace GraphCompare {

struct Path {
    std::vector<int> inputs;   // transition ids
    std::vector<int> outputs;  // word ids
};

std::unique_ptr<fst::StdVectorFst> ReadGraph(const std::string& path);

// Random paths of the graph, without ε labels.
std::vector<Path> RandomPaths(const fst::StdVectorFst& graph, int count, int seed);

// The cheapest way through the graph for the labels; infinity where there is none.
float Cost(const fst::StdVectorFst& graph, const Path& path);

// Word table text ("word<TAB or blank>id" lines, up to a version trailer) as word to id.
std::map<std::string, int> ReadWords(const std::string& path);

// The address map as graph word to the host's texts.
std::multimap<std::string, std::string> ReadAddrMap(const std::string& path);

}  // namespace GraphCompare
