#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace kaldi {

// The phonetic decision tree: which pdf models a phone's pdf class between given neighbours.
// Read never seeks. It throws for a malformed tree and then leaves the object as it was.
class ContextDependency {
public:
    void Read(std::istream& in, bool binary);

    int32_t ContextWidth() const { return mContextWidth; }
    int32_t CentralPosition() const { return mCentralPosition; }

    // `window` holds ContextWidth() phones, 0 for the edge of the utterance.
    // Returns false when the tree has no answer.
    bool Compute(const std::vector<int32_t>& window, int32_t pdfClass, int32_t* pdf) const;

private:
    struct Node {
        enum class Kind { kAbsent, kLeaf, kSplit, kTable };

        Kind kind = Kind::kAbsent;
        int32_t pdf = 0;                 // of a leaf
        int32_t key = 0;                 // the position in the window that is asked, or -1 for the pdf class
        std::vector<int32_t> yesValues;  // of a split; ascending
        std::vector<size_t> children;    // yes and no for a split, one for each value for a table
    };

    void ReadNodes(std::istream& in, bool binary);
    size_t ReadNodeHead(std::istream& in, bool binary, Node& node) const;

    int32_t mContextWidth = 0;
    int32_t mCentralPosition = 0;
    std::vector<Node> mNodes;  // the root first
};

}  // namespace kaldi
