#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fst/vector-fst.h>

#include "kaldi_ext/fstext/GraphRecipe.h"
#include "kaldi_ext/io/Error.h"

namespace fst {
namespace {

constexpr int kMaxRounds = 200;
constexpr int kRoundsPerTest = 5;

// Keeps the iteration from going round in circles on a periodic graph.
constexpr double kDamping = 0.1;

// An element of M, which holds the probability of going from state to state; ending leads back to the start.
struct Move {
    int32_t from;
    int32_t to;
    double probability;
};

std::vector<Move> ListMoves(const StdVectorFst& graph) {
    std::vector<Move> moves;
    for (int32_t state = 0; state < graph.NumStates(); ++state) {
        for (ArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            moves.push_back({state, arcs.Value().nextstate, std::exp(-double{arcs.Value().weight.Value()})});
        }
        if (graph.Final(state) != TropicalWeight::Zero()) {
            moves.push_back({state, graph.Start(), std::exp(-double{graph.Final(state).Value()})});
        }
    }
    return moves;
}

// (M v)[s] / v[s] is the sum of probabilities that state s would have after pushing by v.
double SpreadOfSums(const std::vector<double>& product, const std::vector<double>& v) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (size_t state = 0; state < v.size(); ++state) {
        lowest = std::min(lowest, product[state] / v[state]);
        highest = std::max(highest, product[state] / v[state]);
    }
    return std::log(highest / lowest);
}

// The power method: v <- M v + damping * v, scaled to unit length.
std::vector<double> TopEigenvector(const std::vector<Move>& moves, size_t numStates, float delta) {
    std::vector<double> v(numStates, 1.0 / std::sqrt(static_cast<double>(numStates)));
    std::vector<double> product;
    for (int done = 0; done < kMaxRounds; ++done) {
        product.assign(numStates, 0.0);
        for (const Move& move : moves) {
            product[move.from] += move.probability * v[move.to];
        }
        if (done > 1 && done % kRoundsPerTest == 1 && SpreadOfSums(product, v) <= delta) {
            break;
        }
        for (size_t state = 0; state < numStates; ++state) {
            v[state] = product[state] + kDamping * v[state];
        }
        const double length = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
        kaldi::Require(std::isfinite(length), "The graph's costs are too extreme to be pushed");
        for (double& element : v) {
            element = std::max(element / length, std::numeric_limits<double>::min());
        }
    }
    return v;
}

}  // namespace

void PushSpecial(StdVectorFst* graph, float delta) {
    if (graph->Start() == kNoStateId) {
        return;
    }
    std::vector<double> potentials = TopEigenvector(ListMoves(*graph), graph->NumStates(), delta);
    for (double& potential : potentials) {
        potential = -std::log(potential);
    }

    const auto pushed = [&](TropicalWeight weight, int32_t from, int32_t to) {
        return static_cast<float>(weight.Value() + potentials[to] - potentials[from]);
    };
    for (int32_t state = 0; state < graph->NumStates(); ++state) {
        for (MutableArcIterator<StdVectorFst> arcs(graph, state); !arcs.Done(); arcs.Next()) {
            StdArc arc = arcs.Value();
            arc.weight = pushed(arc.weight, state, arc.nextstate);
            arcs.SetValue(arc);
        }
        graph->SetFinal(state, pushed(graph->Final(state), state, graph->Start()));
    }
}

}  // namespace fst
