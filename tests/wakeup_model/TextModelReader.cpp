/*
 * Gives tests their own view of a model's numbers. One function has Kaldi turn a binary model into
 * text; the other scans such text for tags, line by line, without Kaldi's parser. Fields whose
 * tags never turn up stay empty.
 */
#include "TextModelReader.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/nnet2/AmNnet.h"

namespace TestKit {
namespace {

// With no "[" in the line, find gives npos, npos + 1 wraps to 0 and the whole line is read; stof
// then throws at the first word that is no number.
std::vector<float> Values(const std::string& line) {
    std::vector<float> values;
    std::istringstream in(line.substr(line.find('[') + 1));
    for (std::string piece; in >> piece && piece != "]";) {
        values.push_back(std::stof(piece));
    }
    return values;
}

}  // namespace

TextModel ReadTextModel(const std::string& path) {
    TextModel model;
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("<Triples>", 0) == 0) {
            while (std::getline(in, line) && line.find("</Triples>") == std::string::npos) {
                std::istringstream row(line);
                std::array<int, 3> triple{};
                row >> triple[0] >> triple[1] >> triple[2];
                model.triples.push_back(triple);
            }
        } else if (line.find("<AffineComponentPreconditionedOnline>") != std::string::npos) {
            // Clearing at each affine layer leaves the rows of the last one in the file.
            model.lastRows.clear();
            while (std::getline(in, line) && line.find("<BiasParams>") == std::string::npos) {
                std::istringstream row(line);
                std::vector<float> values;
                for (std::string piece; row >> piece && piece != "]";) {
                    values.push_back(std::stof(piece));
                }
                model.lastRows.push_back(values);
            }
            // The loop above stopped on the bias line itself, so it is still in hand.
            model.lastBiases = Values(line);
        } else if (line.find("<FixedScaleComponent>") != std::string::npos) {
            model.scales = Values(line);
        } else if (line.find("</Nnet>") != std::string::npos) {
            model.priors = Values(line);
        }
    }
    return model;
}

void WriteTextModel(const std::string& binaryPath, const std::string& textPath) {
    bool binary = false;
    kaldi::Input input(binaryPath, &binary);
    kaldi::TransitionModel transitions;
    // Transitions come before the network in the stream, for reading as for writing.
    transitions.Read(input.Stream(), binary);
    kaldi::nnet2::AmNnet model;
    model.Read(input.Stream(), binary, false);
    kaldi::Output output(textPath, false);
    transitions.Write(output.Stream(), false);
    model.Write(output.Stream(), false, false);
    // Buffered text may fail to reach the disk only at the close.
    if (!output.Close()) {
        throw std::runtime_error("cannot write " + textPath);
    }
}

}  // namespace TestKit
