// Acoustic models and decision trees as outside bytes. The first byte picks the reader and whether the
// stream is binary or text, and whether the network is stored in half precision.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "kaldi_ext/hmm/ContextDependency.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "kaldi_ext/nnet3/AmNnetSimple.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool binary = (data[0] & 1) != 0;
    const bool half = (data[0] & 2) != 0;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    try {
        switch ((data[0] >> 2) % 3) {
            case 0: {
                kaldi::TransitionModel transitions;
                transitions.Read(stream, binary);
                kaldi::nnet2::AmNnet network;
                network.Read(stream, binary, half);
                break;
            }
            case 1: {
                kaldi::TransitionModel transitions;
                transitions.Read(stream, binary);
                kaldi::nnet3::AmNnetSimple network;
                network.Read(stream, binary, half);
                break;
            }
            default: {
                kaldi::ContextDependency tree;
                tree.Read(stream, binary);
                break;
            }
        }
    } catch (const std::exception&) {
        // A malformed model is refused by throwing; the loaders turn that into an error.
    }
    return 0;
}
