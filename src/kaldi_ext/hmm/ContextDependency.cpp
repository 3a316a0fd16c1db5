/*
 * Reads a decision tree from a stream and walks it to find the pdf for a window and a pdf class.
 * The nodes lie in one vector in the order they are read, the root first, and name their children
 * by index. Reading checks each node's key against the context width, and the walk relies on this
 * when it indexes the window.
 */
#include "kaldi_ext/hmm/ContextDependency.h"

#include <algorithm>
#include <string>

#include "kaldi_ext/io/StreamIo.h"

namespace kaldi {
namespace {

constexpr int32_t kPdfClassKey = -1;

}  // namespace

void ContextDependency::Read(std::istream& in, bool binary) {
    // Filled apart from this object, so that a read that throws halfway leaves the old tree in
    // place.
    ContextDependency tree;
    ExpectToken(in, binary, "ContextDependency");
    ReadBasicType(in, binary, &tree.mContextWidth);
    ReadBasicType(in, binary, &tree.mCentralPosition);
    Require(tree.mCentralPosition >= 0 && tree.mCentralPosition < tree.mContextWidth,
            "The tree's central position lies outside its context");
    ExpectToken(in, binary, "ToPdf");
    tree.ReadNodes(in, binary);
    ExpectToken(in, binary, "EndContextDependency");
    *this = std::move(tree);
}

// Without recursion, since a file can nest nodes more deeply than a thread's stack allows.
void ContextDependency::ReadNodes(std::istream& in, bool binary) {
    struct OpenNode {
        size_t index;
        size_t numChildren;
    };
    // The path from the root to the node being read. For a split with two leaves, each leaf is
    // pushed and popped at once; after the second, the split has its 2 children, so its closing
    // token is read and the stack is empty.
    std::vector<OpenNode> open;
    do {
        // An index stays valid when the vector grows, which a pointer to a node would not.
        const size_t index = mNodes.size();
        if (!open.empty()) {
            mNodes[open.back().index].children.push_back(index);
        }
        open.push_back({index, ReadNodeHead(in, binary, mNodes.emplace_back())});

        while (!open.empty() && mNodes[open.back().index].children.size() == open.back().numChildren) {
            const Node::Kind kind = mNodes[open.back().index].kind;
            if (kind == Node::Kind::kSplit || kind == Node::Kind::kTable) {
                ExpectToken(in, binary, kind == Node::Kind::kSplit ? "}" : ")");
            }
            open.pop_back();
        }
    } while (!open.empty());
}

// Reads a node up to its children, and returns their number.
size_t ContextDependency::ReadNodeHead(std::istream& in, bool binary, Node& node) const {
    std::string token;
    ReadToken(in, binary, &token);
    if (token == "NULL") {
        return 0;
    }
    if (token == "CE") {
        node.kind = Node::Kind::kLeaf;
        ReadBasicType(in, binary, &node.pdf);
        return 0;
    }

    Require(token == "SE" || token == "TE", "Unexpected token in the tree: ", token);
    ReadBasicType(in, binary, &node.key);
    Require(node.key >= kPdfClassKey && node.key < mContextWidth, "The tree asks about position ", node.key);
    if (token == "SE") {
        node.kind = Node::Kind::kSplit;
        ReadIntegerVector(in, binary, &node.yesValues);
        // Compute searches these values by bisection, which needs them in order.
        std::sort(node.yesValues.begin(), node.yesValues.end());
        ExpectToken(in, binary, "{");
        return 2;
    }
    node.kind = Node::Kind::kTable;
    uint32_t size = 0;
    ReadBasicType(in, binary, &size);
    ExpectToken(in, binary, "(");
    // Nothing is allocated by this count: the list of children grows only as nodes are read.
    return size;
}

// Gives false, with the pdf untouched, when the tree is empty, the window has the wrong width or a
// node has no child for the value. The walk ends because a child's index is larger than its
// parent's.
bool ContextDependency::Compute(const std::vector<int32_t>& window, int32_t pdfClass, int32_t* pdf) const {
    if (mNodes.empty() || window.size() != static_cast<size_t>(mContextWidth)) {
        return false;
    }
    const Node* node = &mNodes.front();
    while (node->kind != Node::Kind::kLeaf) {
        const int32_t value = node->key == kPdfClassKey ? pdfClass : window[node->key];
        // In a table the value itself is the child's position. A negative one becomes a huge
        // number here and fails the range check below.
        auto child = static_cast<size_t>(value);
        if (node->kind == Node::Kind::kSplit) {
            child = std::binary_search(node->yesValues.begin(), node->yesValues.end(), value) ? 0 : 1;
        }
        if (child >= node->children.size()) {
            return false;
        }
        node = &mNodes[node->children[child]];
    }
    *pdf = node->pdf;
    return true;
}

}  // namespace kaldi
