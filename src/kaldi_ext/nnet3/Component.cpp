/*
 * Reads, writes and builds nnet3 components from a stored record, whose layout and builder come
 * from the table behind FindComponentType. A composite keeps its parts between its own fields and
 * its closing token; reading, writing and building recurse into them.
 */
#include "kaldi_ext/nnet3/Component.h"

#include <string>

#include "kaldi_ext/io/Error.h"
#include "kaldi_ext/nnet3/ComponentTypes.h"

namespace kaldi::nnet3 {
namespace {

constexpr int kMaxNesting = 16;

}  // namespace

std::unique_ptr<Component> Component::ReadNew(std::istream& is, bool binary, bool half) {
    auto component = std::make_unique<Component>(nnet::ReadTypeName(is, binary));
    component->Read(is, binary, half);
    return component;
}

Component::Component(std::string_view type)
    : mRecord(FindComponentType(type).name, FindComponentType(type).layout) {}

void Component::Read(std::istream& is, bool binary, bool half) {
    const std::string lookahead = mRecord.ReadFields(is, binary, half);
    if (Type() == kCompositeType) {
        ReadContained(is, binary, half);
    }
    mRecord.ReadClosingToken(is, binary, lookahead);
}

void Component::ReadContained(std::istream& is, bool binary, bool half) {
    // A further level is a further recursive Read, so this bounds the stack that a malformed file
    // can use. An outermost composite has nesting 0.
    Require(mNesting < kMaxNesting, "Composite components are nested too deeply");
    mContained.clear();
    for (int left = mRecord.Width("NumComponents"); left > 0; --left) {
        Component& component = mContained.emplace_back(nnet::ReadTypeName(is, binary));
        // Set before Read, which checks it when the part is itself a composite.
        component.mNesting = mNesting + 1;
        component.Read(is, binary, half);
    }
}

void Component::Write(std::ostream& os, bool binary, bool half) const {
    mRecord.WriteFields(os, binary, half);
    for (const Component& component : mContained) {
        component.Write(os, binary, half);
    }
    mRecord.WriteClosingToken(os, binary);
}

Operation Component::BuildOperation() const {
    if (Type() != kCompositeType) {
        return FindComponentType(Type()).build(mRecord);
    }
    nnet::Transform whole;
    for (const Component& component : mContained) {
        const Operation part = component.BuildOperation();
        // The parts are chained into one transform of a single frame, which has no place for a
        // window over time.
        Require(!part.window, "A composite component cannot hold a ", component.Type());
        whole = &component == &mContained.front() ? part.transform : whole.Then(part.transform);
    }
    return {whole};
}

}  // namespace kaldi::nnet3
