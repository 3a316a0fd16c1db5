/*
 * Parses descriptor texts by recursive descent into trees, and tells for an index where the parts
 * of a tree are evaluated. The parser consumes its text from the left, leaves names to the
 * caller's findNode, and folds each period it meets into the caller's modulus. Nearly all nodes of
 * the tree are made by the Of() functions, which check that widths fit. InnerIndex(),
 * FirstColumn() and Chosen() rely on what was checked there, such as that a list of parts is not
 * empty.
 */
#include "kaldi_ext/nnet3/Descriptor.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <utility>

#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet3 {
namespace {

using Kind = Descriptor::Kind;
using nnet::CheckedOffset;
using nnet::CheckedWidth;

// Bounds the recursion of Parse(), so that a deeply nested text throws before it can exhaust the
// stack.
constexpr int kMaxNesting = 64;

// Never negative, unlike %.
int Modulo(int value, int period) {
    // For -1 and a period of 3: -1 + 3 = 2, and 2 % 3 = 2. The period must be positive.
    return (value % period + period) % period;
}

// The whole text must be used up: "12a" stops early and throws, as do an empty text, a leading
// blank or plus sign, and a number out of range.
template <typename Number>
Number ParseNumber(std::string_view text) {
    Number number{};
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, number);
    Require(result.ec == std::errc() && result.ptr == end, "Expected a number, got \"", text, "\"");
    return number;
}

class Parser {
public:
    Parser(std::string_view text, const std::function<Descriptor(std::string_view)>& findNode, int& modulus)
        : mRest(text), mFindNode(findNode), mModulus(modulus) {}

    Descriptor ParseAll() {
        Descriptor descriptor = Parse();
        SkipBlanks();
        Require(mRest.empty(), "Unexpected text after a descriptor: ", mRest);
        return descriptor;
    }

private:
    // A word is a function if a bracket follows, and otherwise the name of a node.
    Descriptor Parse() {
        const std::string_view word = NextWord();
        if (!Accept('(')) {
            return mFindNode(word);
        }
        // Counts the brackets open at this moment, so parts side by side do not add up.
        Require(++mNesting <= kMaxNesting, "A descriptor is nested too deeply");
        Descriptor descriptor = ParseArguments(word);
        --mNesting;
        Expect(')');
        return descriptor;
    }

    // Runs the rule for what stands between the brackets; Parse() takes the closing one. The kind
    // is passed along because several functions share a rule.
    Descriptor ParseArguments(std::string_view function) {
        using Rule = Descriptor (Parser::*)(Kind);
        static constexpr struct {
            std::string_view name;
            Kind kind;
            Rule rule;
        } kFunctions[] = {
            {"Append", Kind::APPEND, &Parser::ParseList},
            {"Sum", Kind::SUM, &Parser::ParseList},
            {"Failover", Kind::FAILOVER, &Parser::ParseList},
            {"IfDefined", Kind::IF_DEFINED, &Parser::ParseList},
            {"Switch", Kind::SWITCH, &Parser::ParseSwitch},
            {"Offset", Kind::OFFSET_T, &Parser::ParseOffset},
            {"Round", Kind::ROUND, &Parser::ParseRound},
            {"ReplaceIndex", Kind::REPLACE_T, &Parser::ParseReplaceIndex},
            {"Scale", Kind::SCALE, &Parser::ParseScale},
            {"Const", Kind::CONST, &Parser::ParseConst},
        };
        for (const auto& [name, kind, rule] : kFunctions) {
            if (name == function) {
                return (this->*rule)(kind);
            }
        }
        ThrowError("Unknown descriptor function ", function);
    }

    Descriptor ParseList(Kind kind) {
        std::vector<Descriptor> parts;
        do {
            parts.push_back(Parse());
        } while (Accept(','));
        Require(kind != Kind::FAILOVER || parts.size() == 2, "Failover takes two parts");
        Require(kind != Kind::IF_DEFINED || parts.size() == 1, "IfDefined takes one part");
        return Descriptor::Of(kind, std::move(parts));
    }

    Descriptor ParseSwitch(Kind kind) {
        Descriptor descriptor = ParseList(kind);
        // The choice repeats after as many frames as there are parts, so three parts add a period
        // of 3.
        AddPeriod(static_cast<int>(descriptor.parts.size()));
        return descriptor;
    }

    Descriptor ParseOffset(Kind kind) {
        // Parsed in a statement of its own, since the order in which a call evaluates its
        // arguments is not fixed and the text must be consumed from left to right.
        Descriptor part = Parse();
        Descriptor shifted = Descriptor::Of(kind, std::move(part), NextArgument());
        // A third argument shifts x as well: "Offset(a, -1, 2)" becomes an OFFSET_X of 2 around an
        // OFFSET_T of -1.
        return Accept(',') ? Descriptor::Of(Kind::OFFSET_X, std::move(shifted), ParseInteger(NextWord()))
                           : shifted;
    }

    Descriptor ParseRound(Kind kind) {
        Descriptor part = Parse();
        return Descriptor::Of(kind, std::move(part), AddPeriod(NextArgument()));
    }

    Descriptor ParseReplaceIndex(Kind kind) {
        Descriptor part = Parse();
        Expect(',');
        const std::string_view name = NextWord();
        Require(name == "t" || name == "x", "ReplaceIndex replaces t or x, not ", name);
        return Descriptor::Of(name == "t" ? kind : Kind::REPLACE_X, std::move(part), NextArgument());
    }

    // Unlike in the other functions, the number comes before the part.
    Descriptor ParseScale(Kind kind) {
        const auto scale = ParseNumber<float>(NextWord());
        Expect(',');
        Descriptor descriptor = Descriptor::Of(kind, Parse());
        descriptor.value = scale;
        return descriptor;
    }

    // Filled in by hand, because Of() refuses a descriptor without parts.
    Descriptor ParseConst(Kind kind) {
        Descriptor descriptor;
        descriptor.kind = kind;
        descriptor.value = ParseNumber<float>(NextWord());
        descriptor.dim = CheckedWidth(NextArgument());
        return descriptor;
    }

    // Keeps the modulus a common multiple: 2 and then 3 give 6, and a further 4 gives 12. The
    // period itself is returned, for ParseRound() to store.
    int AddPeriod(int period) {
        mModulus = CheckedOffset(std::lcm(mModulus, CheckedWidth(period)));
        return period;
    }

    int NextArgument() {
        Expect(',');
        return ParseInteger(NextWord());
    }

    // Gives an empty word if a bracket, a comma or the end comes next; the callers' lookups and
    // number parsing have to deal with that.
    std::string_view NextWord() {
        SkipBlanks();
        const std::string_view word = mRest.substr(0, mRest.find_first_of("(), \t\r"));
        mRest.remove_prefix(word.size());
        return word;
    }

    // Consumes the mark only if it is there, so a caller can go on to try something else.
    bool Accept(char mark) {
        SkipBlanks();
        const bool found = !mRest.empty() && mRest.front() == mark;
        mRest.remove_prefix(found ? 1 : 0);
        return found;
    }

    void Expect(char mark) { Require(Accept(mark), "Expected '", mark, "' in a descriptor, got ", mRest); }

    void SkipBlanks() { mRest.remove_prefix(std::min(mRest.find_first_not_of(" \t\r"), mRest.size())); }

    std::string_view mRest;
    const std::function<Descriptor(std::string_view)>& mFindNode;
    int& mModulus;
    int mNesting = 0;
};

}  // namespace

Descriptor Descriptor::Of(Kind kind, std::vector<Descriptor> parts) {
    Require(!parts.empty(), "A descriptor has no parts");
    Descriptor descriptor;
    descriptor.kind = kind;
    // Widths of 10 and 20 append to 30, while any other kind needs equal widths and keeps them.
    // The sum is checked after each part, not just at the end.
    for (const Descriptor& part : parts) {
        Require(kind == Kind::APPEND || part.dim == parts.front().dim,
                "Parts of a descriptor differ in width");
        descriptor.dim = CheckedWidth(kind == Kind::APPEND ? descriptor.dim + part.dim : part.dim);
    }
    descriptor.parts = std::move(parts);
    return descriptor;
}

Descriptor Descriptor::Of(Kind kind, Descriptor part, int argument) {
    // Filled with push_back(), as an initializer list would copy the part and the whole tree below
    // it.
    std::vector<Descriptor> parts;
    parts.push_back(std::move(part));
    Descriptor descriptor = Of(kind, std::move(parts));
    descriptor.argument = CheckedOffset(argument);
    return descriptor;
}

Descriptor Descriptor::OfNode(int node, int dim, int firstColumn) {
    return {Kind::NODE, dim, node, firstColumn, 0.0F, {}};
}

Index Descriptor::InnerIndex(Index index) const {
    switch (kind) {
        case Kind::OFFSET_T:
            return {index.t + argument, index.x, index.pinned};
        case Kind::OFFSET_X:
            return {index.t, index.x + argument, index.pinned};
        case Kind::ROUND:
            // At t = -1 with an argument of 3 this gives -1 - 2 = -3, the multiple below and not
            // 0.
            return {index.t - Modulo(index.t, argument), index.x, index.pinned};
        case Kind::REPLACE_T:
            // Pinned from here inwards; the other cases pass the mark on as they got it.
            return {argument, index.x, true};
        case Kind::REPLACE_X:
            return {index.t, argument, index.pinned};
        case Kind::BLOCK:
            // Subtracting the remainder first makes the division exact, so it rounds down for a
            // negative x too: with 4 blocks, x = 6 gives 1 and x = -1 gives -1.
            return {index.t, (index.x - Modulo(index.x, argument)) / argument, index.pinned};
        default:
            return index;
    }
}

// With 4 blocks of width 16, x = 6 is block 2, which starts at column 32. For a plain node the
// argument is the column itself.
int Descriptor::FirstColumn(Index index) const {
    return kind == Kind::BLOCK ? Modulo(index.x, argument) * dim : argument;
}

const Descriptor& Descriptor::Chosen(Index index) const {
    // Stays within the parts before the stream's start too: t = -1 with three parts chooses the
    // last.
    return parts[Modulo(index.t, static_cast<int>(parts.size()))];
}

// The modulus is read as well as written, so one variable can gather the periods of many texts, as
// ConfigReader has it do. It must be set beforehand.
Descriptor ParseDescriptor(std::string_view text, const std::function<Descriptor(std::string_view)>& findNode,
                           int& modulus) {
    return Parser(text, findNode, modulus).ParseAll();
}

int ParseInteger(std::string_view text) {
    return ParseNumber<int>(text);
}

}  // namespace kaldi::nnet3
