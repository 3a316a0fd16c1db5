/*
 * Prints a graph as text, one line per arc and per final state, in the four line shapes that
 * DspResources::GetFstResource accepts. The printer keeps only references to the graph and symbol
 * tables, which must outlive it.
 */
#include "wakeup_model/GraphTextPrinter.h"

#include <cstdio>

namespace fst {

AudioFstPrinter::AudioFstPrinter(const Fst<StdArc>& graph, const SymbolTable* inputSymbols,
                                 const SymbolTable* outputSymbols, const SymbolTable* stateSymbols)
    : mGraph(graph),
      mInputSymbols(inputSymbols),
      mOutputSymbols(outputSymbols),
      mStateSymbols(stateSymbols) {}

void AudioFstPrinter::TamoPrint(std::ostream& out, const std::string& destination) {
    mDestination = destination;
    const StdArc::StateId start = mGraph.Start();
    if (start == kNoStateId) {
        return;
    }
    // The start state goes first because the OpenFst text format has no other mark for it: a
    // reader takes the state of the first line as the start.
    TamoPrintState(out, start);
    for (StateIterator<Fst<StdArc>> states(mGraph); !states.Done(); states.Next()) {
        if (states.Value() != start) {
            TamoPrintState(out, states.Value());
        }
    }
}

void AudioFstPrinter::TamoPrintState(std::ostream& out, StdArc::StateId state) const {
    size_t arcCount = 0;
    for (ArcIterator<Fst<StdArc>> arcs(mGraph, state); !arcs.Done(); arcs.Next()) {
        const StdArc& arc = arcs.Value();
        PrintId(out, state, mStateSymbols);
        out << mSeparator;
        PrintId(out, arc.nextstate, mStateSymbols);
        out << mSeparator;
        PrintId(out, arc.ilabel, mInputSymbols);
        out << mSeparator;
        PrintId(out, arc.olabel, mOutputSymbols);
        if (arc.weight != TropicalWeight::One()) {
            out << mSeparator;
            PrintWeight(out, arc.weight.Value());
        }
        out << '\n';
        ++arcCount;
    }
    const TropicalWeight final = mGraph.Final(state);
    // A state that is not final needs no line of its own once its arcs are printed. Without arcs
    // it still gets one, with the weight inf, so that it does not vanish from the text.
    if (final == TropicalWeight::Zero() && arcCount > 0) {
        return;
    }
    PrintId(out, state, mStateSymbols);
    if (final != TropicalWeight::One()) {
        out << mSeparator;
        PrintWeight(out, final.Value());
    }
    out << '\n';
}

void AudioFstPrinter::PrintId(std::ostream& out, int64_t id, const SymbolTable* symbols) const {
    // Without a table the plain number is printed, the form that GetFstResource can parse.
    if (symbols == nullptr) {
        out << id;
    } else {
        out << symbols->Find(id);
    }
}

void AudioFstPrinter::PrintWeight(std::ostream& out, float weight) const {
    char text[100];
    // Even the largest float takes about 50 characters in this format, so the buffer suffices. 0.5
    // prints as 0.500000000.
    snprintf(text, sizeof(text), "%.9f", static_cast<double>(weight));
    out << text;
}

namespace script {

void AudioPrintFst(const Fst<StdArc>& graph, std::ostream& out, const std::string& destination,
                   const SymbolTable* inputSymbols, const SymbolTable* outputSymbols,
                   const SymbolTable* stateSymbols) {
    AudioFstPrinter(graph, inputSymbols, outputSymbols, stateSymbols).TamoPrint(out, destination);
}

}  // namespace script
}  // namespace fst
