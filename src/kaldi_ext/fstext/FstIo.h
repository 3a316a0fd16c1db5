#pragma once

#include <memory>
#include <string>

#include <fst/fst-decl.h>

// Graph files: OpenFst's binary vector FST over the standard arc, and for reading also its const FST.
namespace fst {

// Skips symbol tables and ignores what follows the graph. Never null: throws for a file that is missing, of
// another FST or arc type, cut short, or that names a state it does not hold.
std::unique_ptr<StdVectorFst> ReadFstKaldi(const std::string& path);

// The same, for a graph stored as a vector or a const FST; either way it is returned as a vector FST.
std::unique_ptr<StdVectorFst> ReadFstKaldiGeneric(const std::string& path);

// Throws unless the whole file was written.
void WriteFstKaldi(const StdVectorFst& graph, const std::string& path);

}  // namespace fst
