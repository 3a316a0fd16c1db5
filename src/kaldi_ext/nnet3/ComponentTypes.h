#pragma once

#include <string_view>

#include "kaldi_ext/nnet/Record.h"
#include "kaldi_ext/nnet3/Operation.h"

namespace kaldi::nnet3 {

// The one type whose record holds other records. Component puts its operation together.
constexpr std::string_view kCompositeType = "CompositeComponent";

// How a type of component is stored, and what it computes.
struct ComponentType {
    std::string_view name;
    nnet::Layout layout;
    Operation (*build)(const nnet::Record&);
};

// Throws for an unknown name.
const ComponentType& FindComponentType(std::string_view name);

}  // namespace kaldi::nnet3
