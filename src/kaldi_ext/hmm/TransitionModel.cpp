/*
 * Reads the transition model and numbers its transitions so that look-ups by id are plain array
 * accesses. Read goes through topology, tuples and log-probabilities in stream order, and
 * NumberTransitions then joins them, as an id's meaning depends on all three. Ids run through the
 * tuples in ascending order and, within each, through the topology's transitions, so changing
 * either order would change the meaning of every graph built with the model.
 * TupleToTransitionState searches the sorted tuples; the other look-ups index.
 */
#include "kaldi_ext/hmm/TransitionModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/io/Vector.h"

namespace kaldi {
namespace {

// Stands in for the probability of leaving a state whose self-loop takes all of it.
constexpr double kLeastProbability = 1e-10;

// Limits the buffer to 4096 integers for tuples and 3072 for triples, whatever count the stream
// claims.
constexpr size_t kTuplesPerRead = 1024;

}  // namespace

void TransitionModel::Read(std::istream& in, bool binary) {
    TransitionModel model;
    ExpectToken(in, binary, "<TransitionModel>");
    model.mTopology.Read(in, binary);
    model.ReadTuples(in, binary);

    Vector<float> logProbs;
    ExpectToken(in, binary, "<LogProbs>");
    logProbs.Read(in, binary);
    ExpectToken(in, binary, "</LogProbs>");
    ExpectToken(in, binary, "</TransitionModel>");

    model.NumberTransitions({logProbs.begin(), logProbs.end()});
    *this = std::move(model);
}

void TransitionModel::ReadTuples(std::istream& in, bool binary) {
    std::string token;
    ReadToken(in, binary, &token);
    const bool twoPdfs = token == "<Tuples>";
    Require(twoPdfs || token == "<Triples>", "Expected <Triples> or <Tuples>, got ", token);
    const size_t width = twoPdfs ? 4 : 3;

    int32_t left = 0;
    ReadBasicType(in, binary, &left);
    // A binary model is read a block of tuples at a time, since a start reads several thousand of them.
    // Only a count that the stream can hold is reserved; any other fails at the end of the stream.
    if (binary && StreamCanHold(in, left, width * (1 + sizeof(int32_t)))) {
        mTuples.reserve(static_cast<size_t>(left));
    }
    std::vector<int32_t> numbers;
    // The step subtracts the tuples just read: 2500 of them come in blocks of 1024, 1024 and 452.
    // A count of zero or less reads nothing.
    for (; left > 0; left -= static_cast<int32_t>(numbers.size() / width)) {
        numbers.resize(std::min<size_t>(static_cast<size_t>(left), kTuplesPerRead) * width);
        if (binary) {
            ReadBinaryIntegers(in, numbers.size(), numbers.data());
        } else {
            for (int32_t& number : numbers) {
                ReadBasicType(in, binary, &number);
            }
        }
        for (size_t at = 0; at < numbers.size(); at += width) {
            // The last number of the group is the self-loop's pdf. In a triple that is index 2,
            // the forward pdf again.
            AddTuple({numbers[at], numbers[at + 1], numbers[at + 2], numbers[at + width - 1]});
        }
    }
    ExpectToken(in, binary, twoPdfs ? "</Tuples>" : "</Triples>");
}

// The tuples come in ascending order; a triple's self-loop has its forward pdf.
void TransitionModel::AddTuple(const Tuple& tuple) {
    // The order is strict, so duplicates are refused too. The binary search in
    // TupleToTransitionState depends on it.
    Require(mTuples.empty() || mTuples.back() < tuple, "The transition-states are not in ascending order");
    const auto [lowest, highest] = std::minmax(tuple.forwardPdf, tuple.selfLoopPdf);
    // The upper limit keeps the + 1 below from overflowing.
    Require(lowest >= 0 && highest < std::numeric_limits<int32_t>::max(), "Invalid pdf for phone ",
            tuple.phone);
    mNumPdfs = std::max(mNumPdfs, highest + 1);
    mTuples.push_back(tuple);
}

// Element 0 of mIds already exists, so the first transition gets id 1 and an id is also its index
// in logProbs. If the first two states have two transitions each, they get ids 1 and 2, then 3 and
// 4.
void TransitionModel::NumberTransitions(const std::vector<float>& logProbs) {
    mIds.reserve(logProbs.size());
    int32_t transitionState = 0;
    const HmmTopology::TopologyEntry* phoneEntry = nullptr;
    for (Tuple& tuple : mTuples) {
        // The tuples of a phone come together.
        if (transitionState == 0 || tuple.phone != mTuples[transitionState - 1].phone) {
            phoneEntry = &mTopology.TopologyForPhone(tuple.phone);
        }
        ++transitionState;
        const HmmTopology::TopologyEntry& entry = *phoneEntry;
        // The last state of an entry is the exit, which has no transitions to number. A negative
        // state fails as well, since the cast makes it huge.
        Require(static_cast<size_t>(tuple.hmmState) < entry.size() - 1, "Phone ", tuple.phone,
                " has no emitting state ", tuple.hmmState);

        tuple.firstId = NumTransitionIds() + 1;
        for (const HmmTopology::Transition& transition : entry[tuple.hmmState].transitions) {
            const size_t id = mIds.size();
            Require(id < logProbs.size() && std::isfinite(logProbs[id]) && logProbs[id] <= 0.0f,
                    "Transition id ", id, " has no valid log-probability");
            const bool isSelfLoop = transition.destination == tuple.hmmState;
            if (isSelfLoop) {
                // The topology allows no destination twice in a state, so this is set at most
                // once. It stays 0 if there is no self-loop.
                tuple.selfLoopId = static_cast<int32_t>(id);
            }
            const int32_t pdf = isSelfLoop ? tuple.selfLoopPdf : tuple.forwardPdf;
            mIds.push_back({transitionState, tuple.phone, pdf, logProbs[id]});
        }
    }
}

void TransitionModel::Write(std::ostream& out, bool binary) const {
    Require(!binary, "A transition model can be written only as text");
    out << "<TransitionModel> \n";
    mTopology.WriteText(out);

    const bool twoPdfs = !mTopology.IsHmm();
    WriteToken(out, false, twoPdfs ? "<Tuples>" : "<Triples>");
    WriteBasicType(out, false, NumTransitionStates());
    out << '\n';
    for (const Tuple& tuple : mTuples) {
        WriteBasicType(out, false, tuple.phone);
        WriteBasicType(out, false, tuple.hmmState);
        WriteBasicType(out, false, tuple.forwardPdf);
        if (twoPdfs) {
            WriteBasicType(out, false, tuple.selfLoopPdf);
        }
        out << '\n';
    }
    out << (twoPdfs ? "</Tuples> \n" : "</Triples> \n");

    // The vector has an element for the unused id 0 too, so that the written positions equal the
    // ids, as NumberTransitions expects.
    Vector<float> logProbs(NumTransitionIds() + 1);
    std::transform(mIds.begin(), mIds.end(), logProbs.begin(),
                   [](const TransitionId& id) { return id.logProb; });
    out << "<LogProbs> \n";
    logProbs.Write(out, false);
    out << "</LogProbs> \n</TransitionModel> \n";
    // Stream errors persist, so one test at the end covers all the writes above.
    Require(out.good(), "Failed to write the transition model");
}

int32_t TransitionModel::TupleToTransitionState(int32_t phone, int32_t hmmState, int32_t forwardPdf,
                                                int32_t selfLoopPdf) const {
    const Tuple wanted{phone, hmmState, forwardPdf, selfLoopPdf};
    const auto found = std::lower_bound(mTuples.begin(), mTuples.end(), wanted);
    // lower_bound gives the first tuple that is not less than the wanted one, which may be a
    // different one, so the keys must be compared.
    Require(found != mTuples.end() && found->Key() == wanted.Key(), "The model has no pdf ", forwardPdf,
            " for state ", hmmState, " of phone ", phone, "; does the tree belong to it?");
    return static_cast<int32_t>(found - mTuples.begin()) + 1;
}

int32_t TransitionModel::PairToTransitionId(int32_t transitionState, int32_t index) const {
    const int32_t id = State(transitionState).firstId + index;
    // An index past the state's last transition lands on an id of the next state. If firstId is 5
    // and there are two transitions, index 2 gives 7, which belongs to another state. Beyond the
    // last id of the model, Id throws.
    Require(Id(id).transitionState == transitionState, "Transition-state ", transitionState,
            " has no transition ", index);
    return id;
}

float TransitionModel::GetNonSelfLoopLogProb(int32_t transitionState) const {
    const int32_t selfLoop = SelfLoopOf(transitionState);
    if (selfLoop == 0) {
        return 0.0f;
    }
    // A self-loop of 0.75 gives log 0.25, about -1.39. One of probability 1 would give log 0, so
    // the floor yields about -23 and graph costs stay finite.
    const float leave = 1.0f - std::exp(GetTransitionLogProb(selfLoop));
    return static_cast<float>(std::log(leave > 0.0f ? leave : kLeastProbability));
}

const TransitionModel::Tuple& TransitionModel::State(int32_t transitionState) const {
    if (transitionState < 1 || transitionState > NumTransitionStates()) {
        ThrowUnknown("transition-state", transitionState);
    }
    return mTuples[transitionState - 1];
}

void TransitionModel::ThrowUnknown(const char* what, int32_t number) {
    ThrowError("The acoustic model has no ", what, ' ', number);
}

}  // namespace kaldi
