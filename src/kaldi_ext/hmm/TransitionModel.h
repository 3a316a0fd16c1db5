#pragma once

#include <cstdint>
#include <iosfwd>
#include <tuple>
#include <vector>

#include "kaldi_ext/hmm/HmmTopology.h"

namespace kaldi {

// Gives meaning to a decoding graph's input labels. A transition-state is an HMM state of a phone together
// with its pdfs; a transition id is one transition out of it. Both count from 1.
//
// Read throws for a malformed model and then leaves the object as it was; the look-ups throw for a number
// that the model lacks. Once read, a model may be shared between threads.
class TransitionModel {
public:
    void Read(std::istream& in, bool binary);

    // Only the text form can be written.
    void Write(std::ostream& out, bool binary) const;

    const HmmTopology& GetTopo() const { return mTopology; }

    int32_t NumTransitionIds() const { return static_cast<int32_t>(mIds.size()) - 1; }
    int32_t NumTransitionStates() const { return static_cast<int32_t>(mTuples.size()); }

    // The largest pdf plus 1. A pruned model leaves some of them unused.
    int32_t NumPdfs() const { return mNumPdfs; }

    int32_t TransitionIdToPdf(int32_t id) const { return Id(id).pdf; }
    int32_t TransitionIdToPhone(int32_t id) const { return Id(id).phone; }
    int32_t TransitionIdToHmmState(int32_t id) const { return mTuples[Id(id).transitionState - 1].hmmState; }
    int32_t TransitionIdToTransitionState(int32_t id) const { return Id(id).transitionState; }
    bool IsSelfLoop(int32_t id) const { return SelfLoopOf(Id(id).transitionState) == id; }
    float GetTransitionLogProb(int32_t id) const { return Id(id).logProb; }

    int32_t TupleToTransitionState(int32_t phone, int32_t hmmState, int32_t forwardPdf,
                                   int32_t selfLoopPdf) const;

    // The id of the state's transition number `index`, counted from 0 in the topology's order.
    int32_t PairToTransitionId(int32_t transitionState, int32_t index) const;

    // 0 for a state without a self-loop.
    int32_t SelfLoopOf(int32_t transitionState) const { return State(transitionState).selfLoopId; }

    // The log-probability of leaving the state.
    float GetNonSelfLoopLogProb(int32_t transitionState) const;

private:
    struct Tuple {
        int32_t phone = 0;
        int32_t hmmState = 0;
        int32_t forwardPdf = 0;
        int32_t selfLoopPdf = 0;
        int32_t firstId = 0;
        int32_t selfLoopId = 0;

        auto Key() const { return std::tie(phone, hmmState, forwardPdf, selfLoopPdf); }
        bool operator<(const Tuple& other) const { return Key() < other.Key(); }
    };

    struct TransitionId {
        int32_t transitionState = 0;
        int32_t phone = 0;
        int32_t pdf = 0;
        float logProb = 0.0f;
    };

    const TransitionId& Id(int32_t id) const {
        if (id < 1 || id > NumTransitionIds()) {
            ThrowUnknown("transition id", id);
        }
        return mIds[id];
    }
    const Tuple& State(int32_t transitionState) const;
    [[noreturn]] static void ThrowUnknown(const char* what, int32_t number);

    void ReadTuples(std::istream& in, bool binary);
    void AddTuple(const Tuple& tuple);
    void NumberTransitions(const std::vector<float>& logProbs);

    HmmTopology mTopology;
    std::vector<Tuple> mTuples;  // ascending; element k is transition-state k + 1
    std::vector<TransitionId> mIds = std::vector<TransitionId>(1);  // element 0 is unused
    int32_t mNumPdfs = 0;
};

}  // namespace kaldi
