#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace kaldi::nnet3 {

// Where in the stream a node is evaluated.
struct Index {
    int t = 0;
    int x = 0;            // 0 except around a DistributeComponent
    bool pinned = false;  // t was set by ReplaceIndex, and does not move on with the stream
};

// An expression that puts a node's input together from the values of other nodes. At each index it either
// has a value or is not computable.
struct Descriptor {
    enum class Kind {
        NODE,        // `dim` values of node number `node`, from column `argument` on
        BLOCK,       // at x, block x mod n of that node at x / n, where n = `argument`
        FEATURES,    // the feature frame
        MISSING,     // an input that nothing supplies: never computable
        CONST,       // `dim` times `value`
        APPEND,      // the parts joined
        SUM,         // the parts added
        POOL,        // those parts added that are computable, which one at least must be
        SCALE,       // the part times `value`
        IF_DEFINED,  // the part if it is computable, else zeros
        FAILOVER,    // the first part if it is computable, else the second
        SWITCH,      // part number t mod their count
        EVERY,       // the part, only where t is a multiple of `argument`
        OFFSET_T,    // the part at t + `argument`
        OFFSET_X,    // the part at x + `argument`
        ROUND,       // the part at the multiple of `argument` at or below t
        REPLACE_T,   // the part at t = `argument`
        REPLACE_X,   // the part at x = `argument`
    };

    // These two throw for parts whose dimensions do not fit.
    static Descriptor Of(Kind kind, std::vector<Descriptor> parts);
    static Descriptor Of(Kind kind, Descriptor part, int argument = 0);
    static Descriptor OfNode(int node, int dim, int firstColumn = 0);

    bool ReadsNode() const { return kind == Kind::NODE || kind == Kind::BLOCK; }

    // Where the parts, or the node, are evaluated for a value at `index`.
    Index InnerIndex(Index index) const;

    // The first column that is read of the node, and the part that a SWITCH chooses.
    int FirstColumn(Index index) const;
    const Descriptor& Chosen(Index index) const;

    Kind kind = Kind::APPEND;
    int dim = 0;
    int node = 0;
    int argument = 0;
    float value = 0.0F;
    std::vector<Descriptor> parts;
};

// Parses a text such as "Append(Offset(input, -1), input)". `findNode` turns a name into the descriptor of
// that node. `modulus` becomes a multiple of every period in the text. Throws for a malformed text.
Descriptor ParseDescriptor(std::string_view text, const std::function<Descriptor(std::string_view)>& findNode,
                           int& modulus);

// Throws unless the whole text is an integer.
int ParseInteger(std::string_view text);

}  // namespace kaldi::nnet3
