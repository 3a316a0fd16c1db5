#pragma once

#include <ostream>
#include <string>

#include <fst/fst.h>
#include <fst/symbol-table.h>

// The text form of a wake-up graph, "HCLG.txt": per state its arc lines (source, destination, input label,
// output label, then the weight unless it is 0), then its final line (the state, then the final weight
// unless it is 0) when it is final or has no arcs. The start state comes first, then the others by id.
// Fields are separated by a tab; weights print as "%.9f".
namespace fst {

class AudioFstPrinter {
public:
    // Labels print as numbers unless a table is given; a label missing from a table prints empty.
    AudioFstPrinter(const Fst<StdArc>& graph, const SymbolTable* inputSymbols = nullptr,
                    const SymbolTable* outputSymbols = nullptr, const SymbolTable* stateSymbols = nullptr);

    void TamoPrint(std::ostream& out, const std::string& destination);
    void TamoPrintState(std::ostream& out, StdArc::StateId state) const;

private:
    void PrintId(std::ostream& out, int64_t id, const SymbolTable* symbols) const;
    void PrintWeight(std::ostream& out, float weight) const;

    const Fst<StdArc>& mGraph;
    const SymbolTable* mInputSymbols;
    const SymbolTable* mOutputSymbols;
    const SymbolTable* mStateSymbols;
    std::string mDestination;
    char mSeparator = '\t';
};

namespace script {

void AudioPrintFst(const Fst<StdArc>& graph, std::ostream& out, const std::string& destination,
                   const SymbolTable* inputSymbols = nullptr, const SymbolTable* outputSymbols = nullptr,
                   const SymbolTable* stateSymbols = nullptr);

}  // namespace script
}  // namespace fst
