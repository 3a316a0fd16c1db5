#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace kaldi {

// The shape of each phone's HMM. State 0 is the first; the last is the exit, which emits nothing.
// Read throws for a malformed topology and then leaves the object as it was.
class HmmTopology {
public:
    static constexpr int32_t kNoPdfClass = -1;

    struct Transition {
        int32_t destination = 0;
        float probability = 0.0f;
    };

    struct HmmState {
        int32_t forwardPdfClass = kNoPdfClass;
        int32_t selfLoopPdfClass = kNoPdfClass;
        std::vector<Transition> transitions;
    };

    using TopologyEntry = std::vector<HmmState>;

    void Read(std::istream& in, bool binary);
    void WriteText(std::ostream& out) const;

    // True when no state has a pdf class of its own for its self-loop, as chain models do.
    bool IsHmm() const;

    // Throws for a phone that the topology lacks.
    const TopologyEntry& TopologyForPhone(int32_t phone) const;

private:
    void ReadBinaryEntries(std::istream& in);
    void ReadTextEntries(std::istream& in);
    void Check() const;

    std::vector<TopologyEntry> mEntries;
    std::map<int32_t, int32_t> mEntryOfPhone;
};

}  // namespace kaldi
