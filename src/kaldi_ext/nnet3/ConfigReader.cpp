/*
 * Turns configuration lines into a NodeGraph in two passes. The first strips comments, splits each
 * line into keys and values and declares what it names; the second parses the inputs of component
 * and output nodes and looks their names up in the maps that the first pass filled. The parsed
 * lines and the map keys are views of the caller's strings, so they hold only while those strings
 * stay unchanged. The finished graph is moved out at the end, so a reader serves for one Read().
 */
#include "kaldi_ext/nnet3/ConfigReader.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "kaldi_ext/nnet/Limits.h"

namespace kaldi::nnet3 {
namespace {

using nnet::Transform;

constexpr std::string_view kBlanks = " \t\r";

// For blank text the first search finds nothing, and the clamp to size() keeps remove_prefix()
// within its precondition. The second search then gives npos, which wraps to 0 when 1 is added, so
// the result is empty.
std::string_view Trim(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

// "kind key=value key=value", where a value may hold blanks. Refers to the text that it is made from.
class ConfigLine {
public:
    // Works from the right, because a value may hold blanks and a key may not. In "component-node
    // name=a input=Append(b, c)" the last '=' yields input, the next yields name, and
    // "component-node" is left as the kind. If a key is repeated, its leftmost value is stored
    // last and wins.
    explicit ConfigLine(std::string_view text) : mText(text) {
        for (size_t equals = text.rfind('='); equals != std::string_view::npos; equals = text.rfind('=')) {
            const size_t key = text.find_last_of(kBlanks, equals) + 1;
            mValues[text.substr(key, equals - key)] = Trim(text.substr(equals + 1));
            text = text.substr(0, key);
        }
        mKind = Trim(text);
    }

    std::string_view Kind() const { return mKind; }

    std::string_view Value(std::string_view key) const {
        const auto found = mValues.find(key);
        Require(found != mValues.end(), "Expected ", key, "= in config line: ", mText);
        return found->second;
    }

    int Dim() const { return nnet::CheckedWidth(ParseInteger(Value("dim"))); }

private:
    // Kept whole for the message of Value().
    std::string_view mText;
    std::string_view mKind;
    std::map<std::string_view, std::string_view> mValues;
};

// A line may name a later node, so all nodes are declared before the first is connected.
class ConfigReader {
public:
    explicit ConfigReader(const ComponentMap& components) : mComponents(components) {}

    NodeGraph Read(const std::vector<std::string>& texts) {
        std::vector<ConfigLine> lines;
        for (const std::string_view text : texts) {
            if (const std::string_view content = Trim(text.substr(0, text.find('#'))); !content.empty()) {
                // The vector may move its lines as it grows. That does no harm, since Declare()
                // keeps views of the text itself, or a copy of the line, and no reference to the
                // element.
                Declare(lines.emplace_back(content));
            }
        }
        // Input nodes are complete once declared, and ranges are resolved when something names
        // them, so neither needs a second visit.
        for (const ConfigLine& line : lines) {
            if (line.Kind() == "component-node") {
                ConnectComponent(line);
            } else if (line.Kind() == "output-node") {
                ConnectOutput(line);
            }
        }
        Require(mGraph.inputDim > 0, "The network has no input node \"input\"");
        Require(mHasOutput, "The network has no output node \"output\"");
        return std::move(mGraph);
    }

private:
    void Declare(const ConfigLine& line) {
        const std::string_view name = line.Value("name");
        // Both maps are searched, because nodes and ranges share one set of names and
        // FindNodeOrRange() would let a range hide a node.
        Require(mNodeNumbers.count(name) + mRanges.count(name) == 0, "Two nodes are named ", name);
        if (line.Kind() == "input-node") {
            mNodeNumbers[name] = AddNode(DeclareInput(name, line.Dim()), Transform(line.Dim()));
        } else if (line.Kind() == "component-node") {
            // The transform is set now and the input later, so that FindNode() can give the width
            // of a node that is not connected yet.
            mNodeNumbers[name] = AddNode({}, OperationOf(line).transform);
        } else if (line.Kind() == "dim-range-node") {
            // Takes no place in the graph. The line is copied and read on lookup, as its
            // input-node may be declared further down.
            mRanges.emplace(name, line);
        } else {
            Require(line.Kind() == "output-node", "Unknown kind of config line: ", line.Kind());
        }
    }

    // Only "input" is ever supplied.
    Descriptor DeclareInput(std::string_view name, int dim) {
        Descriptor input;
        input.kind = name == "input" ? Descriptor::Kind::FEATURES : Descriptor::Kind::MISSING;
        input.dim = dim;
        if (name == "input") {
            mGraph.inputDim = dim;
        } else if (name == "ivector") {
            mGraph.ivectorDim = dim;
        }
        return input;
    }

    void ConnectComponent(const ConfigLine& line) {
        const Operation& operation = OperationOf(line);
        // Parsed before the test for a constant, so a constant's line must be well formed too, and
        // its periods count towards the modulus.
        Descriptor input = ParseInput(line);
        if (operation.InputDim() == 0) {
            return;  // a constant, whose line names some node only for form's sake
        }
        Require(input.dim == operation.InputDim(), "Dimension mismatch for node ", line.Value("name"), ": ",
                input.dim, " vs. ", operation.InputDim());
        // A component with a window takes two nodes: an unnamed one that applies beforeWindow to
        // the input, and the declared one, which reads the first through the descriptor that
        // window() returns.
        if (operation.window) {
            const int frames = AddNode(std::move(input), operation.beforeWindow);
            input = operation.window(Descriptor::OfNode(frames, operation.beforeWindow.OutputDim()));
        }
        Require(input.dim == operation.transform.InputDim(), "The parameters of node ", line.Value("name"),
                " do not fit its input");
        // Found by number only now, since AddNode() may have moved the nodes in memory.
        mGraph.nodes[mNodeNumbers.at(line.Value("name"))].input = std::move(input);
    }

    // An output with another name is parsed, so its errors still throw, but it gets no node.
    void ConnectOutput(const ConfigLine& line) {
        Descriptor input = ParseInput(line);
        if (line.Value("name") == "output") {
            const Transform identity(input.dim);
            mGraph.output = AddNode(std::move(input), identity);
            mHasOutput = true;
        }
    }

    Descriptor ParseInput(const ConfigLine& line) {
        return ParseDescriptor(
            line.Value("input"), [this](std::string_view name) { return FindNodeOrRange(name); },
            mGraph.modulus);
    }

    // A range becomes a view of some columns of its node. Of a node 40 wide, dim=10 with
    // dim-offset=30 is accepted, as 30 <= 40 - 10, and 31 is not. The input-node is looked up
    // among nodes only, so a range of a range throws.
    Descriptor FindNodeOrRange(std::string_view name) const {
        const auto range = mRanges.find(name);
        if (range == mRanges.end()) {
            return FindNode(name);
        }
        const ConfigLine& line = range->second;
        const Descriptor whole = FindNode(line.Value("input-node"));
        const int first = ParseInteger(line.Value("dim-offset"));
        Require(first >= 0 && first <= whole.dim - line.Dim(), "Invalid range in node ", name);
        return Descriptor::OfNode(whole.node, line.Dim(), first);
    }

    Descriptor FindNode(std::string_view name) const {
        const auto found = mNodeNumbers.find(name);
        Require(found != mNodeNumbers.end(), "No node named \"", name, "\"");
        return Descriptor::OfNode(found->second, mGraph.nodes[found->second].Dim());
    }

    // Nodes that share a component share its weights.
    const Operation& OperationOf(const ConfigLine& line) {
        // Built on first use and then kept. The reference that is returned stays valid while other
        // operations are added, because std::map does not move its elements.
        const std::string_view name = line.Value("component");
        if (mOperations.count(name) == 0) {
            const auto component = mComponents.find(name);
            Require(component != mComponents.end(), "No component named \"", name, "\"");
            mOperations.emplace(name, component->second->BuildOperation());
        }
        return mOperations.at(name);
    }

    // Returns the position in mGraph.nodes, which is the number that descriptors refer to.
    int AddNode(Descriptor input, const Transform& transform) {
        Require(mGraph.nodes.size() < kMaxNodes, "The network has too many nodes");
        mGraph.nodes.push_back({std::move(input), transform});
        return static_cast<int>(mGraph.nodes.size()) - 1;
    }

    const ComponentMap& mComponents;
    std::map<std::string_view, Operation> mOperations;
    std::map<std::string_view, int> mNodeNumbers;
    std::map<std::string_view, ConfigLine> mRanges;
    NodeGraph mGraph;
    bool mHasOutput = false;
};

}  // namespace

NodeGraph ReadConfig(const std::vector<std::string>& lines, const ComponentMap& components) {
    return ConfigReader(components).Read(lines);
}

}  // namespace kaldi::nnet3
