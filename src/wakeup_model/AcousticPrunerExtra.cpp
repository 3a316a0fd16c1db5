/*
 * Cuts a Kaldi text acoustic model down to the transition ids and pdfs that a wake-up graph uses,
 * and turns a text model into fixed-point tables. The steps hand their results on through mState,
 * so their order matters: the graph text yields transition ids, the transition model maps these to
 * pdfs and triples, and the pruning pass then filters the model text by them. After pruning, the
 * pdfs in the triples can be renumbered to match the rows that are left. The table pass reads a
 * text model from top to bottom and relies on mRelatedPdfs being in that model's own numbering.
 */
#include "wakeup_model/AcousticPrunerExtra.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>

#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/nnet2/AmNnet.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "wakeup_model/FixedPoint.h"
#include "wakeup_model/TextPieces.h"

namespace AudioEngine::Asr {
namespace {

using Speech::Utils::FileUtil;
using TextPieces::Contains;
using TextPieces::ToFloat;
using TextPieces::ToInt;

constexpr char kLogTag[] = "VQT AcousticPrunerExtra";
constexpr char kReorderedModel[] = "/reordered_acoustic.txt";
// Exactly this many graph lines are accepted; one more makes GetTransitionIds fail.
constexpr size_t kMaxGraphLines = 100000;
constexpr size_t kMaxReorderLines = 100000;
// "<Nnet> <NumComponents> ", which the component count follows.
constexpr size_t kNumComponentsPrefix = 23;
// "<SoftmaxComponent> <Dim> ", which the dimension follows.
constexpr size_t kSoftmaxPrefix = 25;
// Where the values of a line start once it is cut at blanks: a matrix row "  v0 v1", a bias line
// "<BiasParams>  [ b0", a scale line "<FixedScaleComponent> <Scales>  [ s0" and the prior line
// "</Components> </Nnet>  [ p0".
constexpr size_t kRowFirstValue = 2;
// These offsets count the empty pieces that double blanks leave: "<BiasParams>  [ b0" cuts into
// the tag, an empty piece, "[" and b0, so b0 is piece 3.
constexpr size_t kBiasFirstValue = 3;
constexpr size_t kScaleFirstValue = 4;
constexpr size_t kPriorFirstValue = 4;
// Fraction bits of the output layer's tables and of the priors.
constexpr int kLastWeightQ = 10;
// The weights are 16-bit, so with 10 fraction bits they cover -32 to just under 32. Biases go
// through the 32-bit conversion, which leaves room for 23 fraction bits.
constexpr int kLastBiasQ = 23;
constexpr int kScaleQ = 13;
constexpr int kPriorQ = 9;

// Turns a set of ids into a table indexed by id, so the filters can test each value by position.
// {2, 5} gives six entries with 2 and 5 set. The table ends at the largest id, so a reader must
// check the index against its size first.
template <typename Set>
std::vector<bool> ToBits(const Set& ids) {
    int largest = -1;
    for (int id : ids) {
        largest = id > largest ? id : largest;
    }
    // For an empty set, or one with negative ids only, largest is still -1 and the table has no
    // entries.
    std::vector<bool> bits(static_cast<size_t>(largest + 1), false);
    for (int id : ids) {
        if (id >= 0) {
            bits[static_cast<size_t>(id)] = true;
        }
    }
    return bits;
}

}  // namespace

AcousticPrunerExtra::AcousticPrunerExtra(PrunerState& state) : mState(state) {}

// Takes the input label, the third tab-separated field, of each arc in the text form of the graph.
// "0<tab>1<tab>57<tab>12" yields 57, while a final-state line such as "7<tab>0.5" has too few tabs
// and is skipped.
bool AcousticPrunerExtra::GetTransitionIds(const std::string& graphTextPath) {
    if (graphTextPath.empty()) {
        LOGE("invalid transition model path");
        return false;
    }
    std::ifstream in = FileUtil::OpenForReading(graphTextPath);
    if (!in.is_open()) {
        LOGE("open transition model file failed");
        return false;
    }
    mState.mTransIds.clear();
    std::string line;
    for (size_t lines = 0; std::getline(in, line);) {
        if (++lines > kMaxGraphLines) {
            LOGW("Get Transition Ids, line num invalid");
            // The ids gathered so far stay in mState, so the caller must not go on to prune after
            // false.
            return false;
        }
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second != std::string::npos) {
            mState.mTransIds.insert(ToInt(std::string_view(line).substr(second + 1)));
        }
    }
    // A graph without arcs is only warned about and still counts as success.
    if (mState.mTransIds.empty()) {
        LOGW("mTransIds num is 0");
    }
    return true;
}

// Both map levels are created on first use, and a repeated triple merges with the one already
// there. The triple count taken later depends on that.
void AcousticPrunerExtra::ParseTransitionIds(int phone, int hmmState, int pdf) {
    mState.mRelatedTriples[phone][hmmState].insert(pdf);
}

// For the non-English case phones 0, 1, 10 and everything from 21 up pass, while 2 to 9 and 11 to
// 20 do not. For English the upper range starts at 11, so only 2 to 9 are refused.
bool AcousticPrunerExtra::IsUsablePhone(int phone, bool english) {
    constexpr int kSilencePhone = 10;
    const int reserved = english ? 11 : 21;
    return phone == kSilencePhone || phone < 2 || phone >= reserved;
}

// Looks each transition id up in the model's transition table to find the pdfs and the phone,
// state and pdf triples the graph needs. GetTransitionIds must have run first. Earlier results are
// cleared at the start, so a repeat run does not add to old ones.
bool AcousticPrunerExtra::FilterTransitionIds(const std::string& modelPath) {
    mState.mRelatedPdfs.clear();
    mState.mRelatedTriples.clear();
    mState.mRelatedTripleNum = 0;
    try {
        kaldi::TransitionModel transitions;
        kaldi::ReadKaldiObject(modelPath, &transitions);
        for (int id : mState.mTransIds) {
            // Label 0 is epsilon in the graph; Kaldi's transition ids start at 1, so there is
            // nothing to look up.
            if (id == 0) {
                continue;
            }
            const int phone = transitions.TransitionIdToPhone(id);
            // One unusable phone fails the whole call, with the sets only partly filled.
            if (!IsUsablePhone(phone, mState.IsEnglish())) {
                LOGE("invalid phone: %{public}d", phone);
                return false;
            }
            const int pdf = transitions.TransitionIdToPdf(id);
            mState.mRelatedPdfs.insert(pdf);
            ParseTransitionIds(phone, transitions.TransitionIdToHmmState(id), pdf);
        }
    } catch (const std::exception& error) {
        LOGE("read transition model failed: %{public}s", error.what());
        return false;
    }
    // Counted from the merged sets rather than per transition id, because several transitions,
    // such as the self-loop and the exit of one state, share a triple. ParseForTriples writes this
    // number as the new header count.
    for (const auto& [phone, states] : mState.mRelatedTriples) {
        for (const auto& [hmmState, pdfs] : states) {
            mState.mRelatedTripleNum += static_cast<uint32_t>(pdfs.size());
        }
    }
    return true;
}

// Leaves a text form of the model at the destination. A model that is already text is copied, a
// binary one is read and written again as text, and a text model that is itself the destination
// needs no work.
bool AcousticPrunerExtra::GetTxtModelFromBin(const std::string& modelPath, const std::string& destination) {
    LOGI("%{public}s enter", __func__);
    if (modelPath.empty()) {
        LOGE("invalid path");
        return false;
    }
    const std::string source = FileUtil::GetRealPath(modelPath);
    // Both paths are resolved before the comparison, so that different spellings of one file still
    // count as the same file.
    const std::string target = FileUtil::FileExist(destination) ? FileUtil::GetRealPath(destination) : "";
    if (source.empty()) {
        LOGE("Input stream invalid");
        return false;
    }
    try {
        bool binary = false;
        // Opening the input also detects Kaldi's binary marker, and the reads below need that flag
        // to decode the stream.
        kaldi::Input input(source, &binary);
        if (source == target) {
            // Converting it in place would destroy the host's model.
            if (binary) {
                LOGE("model and its text copy are one file");
            }
            return !binary;
        }
        if (!binary) {
            return FileUtil::CopyFile(source.c_str(), destination.c_str());
        }
        // A Kaldi acoustic model file holds the transition model first and the network after it,
        // so both reading and writing must keep this order.
        kaldi::TransitionModel transitions;
        transitions.Read(input.Stream(), binary);
        kaldi::nnet2::AmNnet model;
        model.Read(input.Stream(), binary, false);
        // Written next to the destination first, so that a failure leaves no half model behind.
        const std::string partial = destination + ".partial";
        kaldi::Output output(partial, false);
        transitions.Write(output.Stream(), false);
        model.Write(output.Stream(), false, false);
        // Close comes first because buffered data may fail to reach the disk only then; the rename
        // runs only after a successful close.
        if (!output.Close() || std::rename(partial.c_str(), destination.c_str()) != 0) {
            std::remove(partial.c_str());
            LOGE("out stream invalid");
            return false;
        }
    } catch (const std::exception& error) {
        LOGE("read acoustic model failed: %{public}s", error.what());
        return false;
    }
    return true;
}

// A NAS model keeps every output. Otherwise the position is the pdf id, and positions past the end
// of the table belong to pdfs above the largest one kept.
bool AcousticPrunerExtra::NeedCompLine(size_t index) const {
    return mState.IsNasModel() || (index < mKeptPdfs.size() && mKeptPdfs[index]);
}

// Copies the wanted values of one bracketed vector, taking a value's position after start as its
// id. With pdfs 0 and 2 kept, "0.1 0.2 0.3 ]" becomes "0.1 0.3 ] ". Values must be parted by
// single blanks, since a second blank would count as an empty value and shift the ids after it. A
// line that ends before "]" fails, and out may then hold part of it.
bool AcousticPrunerExtra::ChooseCompParamsByRelatedIds(std::string_view line, size_t start, std::string& out,
                                                       Keep keep) {
    for (size_t pos = start, index = 0;; ++index) {
        if (pos >= line.size()) {
            break;
        }
        if (line[pos] == ']') {
            out.append(line.substr(pos));
            out += " \n";
            return true;
        }
        const size_t blank = line.find(' ', pos);
        if (blank == std::string_view::npos) {
            break;
        }
        // Kaldi's log-probability vector is indexed by transition id and has an unused entry at 0,
        // which must stay so that the first real id is still at 1. Kept ids {3, 5} therefore leave
        // entries 0, 3 and 5.
        const bool kept = keep == Keep::kTransition
                              ? index == 0 || (index < mKeptTransIds.size() && mKeptTransIds[index])
                              : NeedCompLine(index);
        if (kept) {
            out.append(line.substr(pos, blank - pos + 1));
        }
        pos = blank + 1;
    }
    LOGE("find string pos error");
    return false;
}

// Streams the text model through, rewriting the parts whose size depends on transition ids or pdfs
// and copying the other lines unchanged. GetTransitionIds and FilterTransitionIds must have filled
// mState for this model beforehand.
bool AcousticPrunerExtra::ParseForPrune(std::istream& in, std::ostream& out) {
    const uint32_t layerNum = mState.mKws1ModelInfo.layerNum;
    // This test precedes the unsigned layerNum - 2 below, which would wrap for 0 or 1.
    if (layerNum < MIN_LAYER_NUM) {
        LOGE("layer num %{public}u invalid", layerNum);
        return false;
    }
    mKeptTransIds = ToBits(mState.mTransIds);
    mKeptPdfs = ToBits(mState.mRelatedPdfs);
    // Zero-based position among the affine components: with layerNum 5 it is 3, the fourth one.
    const size_t outputLayer = layerNum - 2;

    // The result is gathered in memory and written only at the end, so a parse failure leaves out
    // untouched.
    std::string text;
    std::string line;
    std::string vector;
    size_t affine = 0;
    bool triples = false;
    bool logProbs = false;
    bool output = false;
    bool priors = false;
    while (std::getline(in, line)) {
        bool parsed = true;
        if (Contains(line, "<Triples>")) {
            parsed = triples = ParseForTriples(in, text);
        } else if (Contains(line, "<LogProbs>")) {
            text += line;
            text += "\n [ ";
            // The vector stands on the line after the tag, and its values start two characters
            // past the bracket.
            const size_t open = std::getline(in, vector) ? vector.find("[ ") : std::string::npos;
            parsed = logProbs = open != std::string::npos &&
                                ChooseCompParamsByRelatedIds(vector, open + 2, text, Keep::kTransition);
        } else if (Contains(line, "<NumComponents>")) {
            const size_t rest = line.find(" <Components>");
            parsed = line.compare(0, kNumComponentsPrefix, "<Nnet> <NumComponents> ") == 0 &&
                     rest != std::string::npos;
            if (parsed) {
                text.append(line, 0, kNumComponentsPrefix);
                // One less, because the fixed affine component is left out below: a count of 14
                // becomes 13. The two changes belong together, as a reader of the model relies on
                // the count.
                text += std::to_string(ToInt(std::string_view(line).substr(kNumComponentsPrefix)) - 1);
                text.append(line, rest);
                text += '\n';
            }
        } else if (Contains(line, "<FixedAffineComponent>")) {
            ParseForFixedAffine(in);
        } else if (Contains(line, "<AffineComponentPreconditionedOnline>")) {
            text += line;
            text += '\n';
            // Hidden layers also advance the counter, but their rows pass through the plain copy
            // branch. Only the output layer has one row per pdf and is filtered.
            if (affine++ == outputLayer) {
                parsed = output = ParseForAffine(in, text);
            }
        } else if (Contains(line, "<FixedScaleComponent>")) {
            text += "<FixedScaleComponent> <Scales>  [ ";
            const size_t open = line.find("[ ");
            parsed =
                open != std::string::npos && ChooseCompParamsByRelatedIds(line, open + 2, text, Keep::kPdf);
        } else if (Contains(line, "<SoftmaxComponent>")) {
            parsed = line.size() > kSoftmaxPrefix;
            if (parsed) {
                uint32_t dim = static_cast<uint32_t>(mState.mRelatedPdfs.size());
                // With all outputs kept, the dimension stays as in the model. It is also recorded
                // here because ParseTriplesForMdl leaves lastLayerNodeNum alone for a NAS model.
                if (mState.IsNasModel()) {
                    dim = static_cast<uint32_t>(ToInt(std::string_view(line).substr(kSoftmaxPrefix)));
                    mState.mKws1ModelInfo.lastLayerNodeNum = dim;
                }
                text.append(line, 0, kSoftmaxPrefix);
                text += std::to_string(dim);
                text += " <ValueSum>  [ ";
                const size_t open = line.find("[ ");
                parsed = open != std::string::npos &&
                         ChooseCompParamsByRelatedIds(line, open + 2, text, Keep::kPdf);
            }
        } else if (Contains(line, "</Nnet>")) {
            // The priors follow the network's closing tag on the same line, one per pdf, and are
            // filtered like the scales.
            const size_t open = line.find('[');
            parsed = priors = open != std::string::npos && open + 1 < line.size();
            if (parsed) {
                text.append(line, 0, open + 2);
                parsed = priors = ChooseCompParamsByRelatedIds(line, open + 2, text, Keep::kPdf);
            }
        } else {
            text += line;
            text += '\n';
        }
        if (!parsed) {
            LOGE("parse acoustic model failed at: %{public}.40s", line.c_str());
            return false;
        }
    }
    // A model that breaks off between sections raises no error in the loop, so each required
    // section must have been seen.
    if (!triples || !logProbs || !output || !priors) {
        LOGE(
            "acoustic model incomplete, triples:%{public}d, logprobs:%{public}d, output layer:%{public}d, "
            "priors:%{public}d",
            triples, logProbs, output, priors);
        return false;
    }
    out << text;
    return static_cast<bool>(out);
}

// Replaces the header with the new count and keeps only triples the graph uses. "25 0 113" stays
// if 113 is in the pdf set of phone 25, state 0. Returns false if the closing tag never comes.
bool AcousticPrunerExtra::ParseForTriples(std::istream& in, std::string& out) {
    out += "<Triples> ";
    out += std::to_string(mState.mRelatedTripleNum);
    out += " \n";
    std::string line;
    while (std::getline(in, line)) {
        if (Contains(line, "</Triples>")) {
            out += line;
            out += '\n';
            return true;
        }
        TextPieces::Split(line, ' ', mPieces);
        if (mPieces.size() < 3) {
            continue;
        }
        const auto phone = mState.mRelatedTriples.find(ToInt(mPieces[0]));
        if (phone == mState.mRelatedTriples.end()) {
            continue;
        }
        const auto hmmState = phone->second.find(ToInt(mPieces[1]));
        if (hmmState != phone->second.end() && hmmState->second.count(ToInt(mPieces[2])) > 0) {
            out += line;
            out += '\n';
        }
    }
    return false;
}

// Skips the component through its closing tag. If the tag is missing, this consumes the rest of
// the stream, and the check at the end of ParseForPrune then finds the priors absent.
void AcousticPrunerExtra::ParseForFixedAffine(std::istream& in) {
    std::string line;
    while (std::getline(in, line) && !Contains(line, "</FixedAffineComponent>")) {
    }
}

// Handles the output layer after its header line: matrix rows up to the bias line, then the
// filtered bias, then the remaining lines unchanged up to the closing tag. Row n holds the weights
// of pdf n, so rows and bias values must be filtered by the same ids.
bool AcousticPrunerExtra::ParseForAffine(std::istream& in, std::string& out) {
    std::string line;
    size_t rows = 0;
    bool bias = false;
    while (std::getline(in, line)) {
        if (Contains(line, "</AffineComponentPreconditionedOnline>")) {
            out += line;
            out += '\n';
            return bias;
        }
        if (bias) {
            out += line;
            out += '\n';
        } else if (Contains(line, "<BiasParams>")) {
            // The table size is the largest kept pdf plus one: with pdf 100 kept it is 101, and a
            // matrix of 100 rows lacks that row.
            if (!mState.IsNasModel() && mKeptPdfs.size() > rows) {
                LOGE("output layer has %{public}zu rows, fewer than the pdfs kept", rows);
                return false;
            }
            WriteAffineEnd(out, rows);
            out += "<BiasParams>  [ ";
            const size_t open = line.find("[ ");
            bias = open != std::string::npos && ChooseCompParamsByRelatedIds(line, open + 2, out, Keep::kPdf);
            if (!bias) {
                return false;
            }
        } else {
            if (NeedPdfLine(rows)) {
                out += line;
                out += '\n';
            }
            // Dropped rows count too, because the row number is the pdf id.
            ++rows;
        }
    }
    return false;
}

// Kaldi puts the closing bracket on the last matrix row, so dropping that row loses it. Of rows 0
// to 4 with pdfs 1 and 3 kept, row 4 goes and the bracket must move to row 3; with row 4 kept
// there is nothing to add.
void AcousticPrunerExtra::WriteAffineEnd(std::string& out, size_t rows) const {
    if (rows > 0 && NeedPdfLine(rows - 1)) {
        return;
    }
    // The matrix closes on its last kept row, or on its header when no row is kept.
    if (!out.empty() && out.back() == '\n') {
        // Removing the line break lets the bracket land at the end of the line before.
        out.pop_back();
    }
    out += "]\n";
}

// Writes a copy of the pruned model whose triples number the pdfs without gaps, so that they point
// at the rows left in the output layer. The triple count in the header is copied as it stands, so
// the input must already be pruned to mRelatedPdfs.
bool AcousticPrunerExtra::ReorderPdfs(const std::string& prunedModelPath) {
    std::ifstream in = FileUtil::OpenForReading(prunedModelPath);
    const std::string outPath = mState.mOutPath + kReorderedModel;
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!in.is_open() || !out.is_open()) {
        LOGE("open pruned_ac failed, or create reordered pruned acoustic txt failed");
        return false;
    }
    // Maps old pdf ids to new ones, with -1 for unused ids. Pdfs 4, 9 and 17 become 0, 1 and 2,
    // which fits the pruned rows because those keep their ascending order.
    std::vector<int> newIds;
    int next = 0;
    for (int pdf : mState.mRelatedPdfs) {
        if (pdf >= 0) {
            newIds.resize(std::max(newIds.size(), static_cast<size_t>(pdf) + 1), -1);
            newIds[static_cast<size_t>(pdf)] = next++;
        }
    }

    std::string text;
    std::string line;
    bool inTriples = false;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (inTriples) {
            if (Contains(line, "</Triples>")) {
                inTriples = false;
                text += line;
                text += '\n';
            } else if (number >= kMaxReorderLines) {
                return false;
            } else {
                WritePdf(line, text, newIds);
            }
        } else {
            if (Contains(line, "<Triples>")) {
                if (number > kMaxReorderLines) {
                    LOGW("reorder pdfs, return");
                    return false;
                }
                inTriples = true;
            }
            text += line;
            text += '\n';
        }
    }
    out << text;
    // Closing flushes the buffer, so the stream is tested only afterwards to catch a late write
    // error.
    out.close();
    if (!out) {
        LOGE("write reordered pruned acoustic txt failed");
        return false;
    }
    return true;
}

// Replaces the third number of a triple: with 113 mapped to 7, "25 0 113" becomes "25 0 7". A line
// with no kept pdf adds nothing to out and returns false. A NAS model keeps its numbers, since
// none of its output rows were removed.
bool AcousticPrunerExtra::WritePdf(std::string_view line, std::string& out,
                                   const std::vector<int>& newIds) const {
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    const int pdf = ToInt(line.substr(second + 1));
    if (pdf < 0 || static_cast<size_t>(pdf) >= newIds.size() || newIds[static_cast<size_t>(pdf)] < 0) {
        return false;
    }
    out.append(line.substr(0, second + 1));
    out += std::to_string(mState.IsNasModel() ? pdf : newIds[static_cast<size_t>(pdf)]);
    out += '\n';
    return true;
}

// Fills the triples and the fixed-point tables from a text model in one pass. The triples must
// precede the output layer in the text, because for a model other than NAS they determine how many
// outputs are read.
bool AcousticPrunerExtra::ParseForMdlResource(std::istream& in) {
    const Kws1ModelInfo& info = mState.mKws1ModelInfo;
    if (info.layerNum < MIN_LAYER_NUM || info.layerNum > MAX_LAYER_NUM) {
        LOGE("layer num %{public}u invalid", info.layerNum);
        return false;
    }
    const int outputLayer = static_cast<int>(info.layerNum) - 2;
    std::string line;
    int component = 0;
    bool triples = false;
    bool output = false;
    bool priors = false;
    while (std::getline(in, line)) {
        if (Contains(line, "<Triples>")) {
            if (!ParseTriplesForMdl(in, line)) {
                return false;
            }
            triples = true;
        }
        if (Contains(line, "<AffineComponentPreconditionedOnline>")) {
            // Hidden and output layers are told apart by position. With layerNum 5, components 0
            // to 2 are read here as 1 to 3, and component 3 passes through unread and is taken by
            // ParseAffineForMdl.
            if (!ParseLayerParams(component + 1, in)) {
                return false;
            }
            if (component == outputLayer) {
                if (!ParseAffineForMdl(in)) {
                    return false;
                }
                output = true;
            }
            ++component;
        }
        if (!ParseForLastLayerExtra(line)) {
            return false;
        }
        if (Contains(line, "</Components> </Nnet>")) {
            if (!ParseNnetForMdl(line)) {
                return false;
            }
            priors = true;
        }
    }
    if (!triples || !output || !priors) {
        LOGE("decode model incomplete, triples:%{public}d, output layer:%{public}d, priors:%{public}d",
             triples, output, priors);
        return false;
    }
    return true;
}

// Reads exactly as many triple lines as the header announces. The closing tag stays in the stream,
// where the caller's loop passes over it.
bool AcousticPrunerExtra::ParseTriplesForMdl(std::istream& in, const std::string& header) {
    TextPieces::Split(header, ' ', mPieces);
    if (mPieces.size() < 2) {
        LOGE("Split line size is error: %{public}lu", static_cast<unsigned long>(mPieces.size()));
        return false;
    }
    const int count = ToInt(mPieces[1]);
    if (count < 0 || count > static_cast<int>(MAX_TRIPLE_NUM)) {
        LOGE("ERROR : mTripleNum(%{public}d) > MAX_TRIPLE_NUM", count);
        return false;
    }
    mState.mTripleNum = static_cast<uint16_t>(count);
    mState.mTriples.assign(static_cast<size_t>(count), Triple{});
    std::vector<bool> pdfs;
    uint32_t distinct = 0;
    std::string line;
    for (Triple& triple : mState.mTriples) {
        if (!std::getline(in, line)) {
            LOGE("triples end early");
            return false;
        }
        TextPieces::Split(line, ' ', mPieces);
        if (mPieces.size() < 3) {
            LOGE("Split line size is error: %{public}lu", static_cast<unsigned long>(mPieces.size()));
            return false;
        }
        triple.phone = static_cast<uint16_t>(ToInt(mPieces[0]));
        triple.pdf = static_cast<uint16_t>(ToInt(mPieces[2]));
        if (triple.pdf >= pdfs.size()) {
            pdfs.resize(triple.pdf + 1U, false);
        }
        // Several triples may share a pdf, so only its first appearance counts: pdfs 3, 5, 3 make
        // two outputs.
        if (!pdfs[triple.pdf]) {
            pdfs[triple.pdf] = true;
            ++distinct;
        }
    }
    // The distinct pdfs give the output row count, which holds when the pdfs are numbered without
    // gaps. A NAS model keeps the softmax dimension that ParseForPrune stored.
    if (!mState.IsNasModel()) {
        mState.mKws1ModelInfo.lastLayerNodeNum = distinct;
    }
    if (mState.mKws1ModelInfo.lastLayerNodeNum > MAX_DNN_NODE) {
        LOGE("ERROR : lastLayerNodeNum(%{public}d) > MAX_DNN_NODE",
             static_cast<int>(mState.mKws1ModelInfo.lastLayerNodeNum));
        return false;
    }
    return true;
}

// Reads a hidden layer, given its one-based number. Any other number returns true without touching
// the stream, so the caller can still read the output layer from the same place.
bool AcousticPrunerExtra::ParseLayerParams(int component, std::istream& in) {
    Kws1ModelInfo& info = mState.mKws1ModelInfo;
    if (component < 1 || component > static_cast<int>(info.layerNum) - 2) {
        return true;
    }
    const size_t layer = static_cast<size_t>(component - 1);
    // Each layer owns a pair of Q values, weights first and bias second: layer 2 uses entries 4
    // and 5. Testing the odd index covers both.
    if (2 * layer + 1 >= Q_VALUE_NUM) {
        LOGE("index is error, return");
        return false;
    }
    return ReadQuantisedAffine(in, layer, info.bottleNode, info.layersNodeNum[layer], info.qValues[2 * layer],
                               info.qValues[2 * layer + 1]);
}

// `rows` lines of `width` weights, then the bias line of `rows` values.
bool AcousticPrunerExtra::ReadQuantisedAffine(std::istream& in, size_t layer, uint32_t rows, uint32_t width,
                                              int weightQ, int biasQ) {
    // Nothing here resizes the tables, so weights must already hold rows * width entries for this
    // layer and biases must hold rows.
    Kws1ModelInfo& info = mState.mKws1ModelInfo;
    std::string line;
    for (uint32_t row = 0; row < rows; ++row) {
        std::getline(in, line);
        TextPieces::Split(line, ' ', mPieces);
        // More pieces than needed are fine, as the last row also carries the closing bracket.
        if (!in || mPieces.size() < kRowFirstValue + width) {
            LOGE("split line size is error: bottleIdx is %{public}u, size is %{public}lu", row,
                 static_cast<unsigned long>(mPieces.size()));
            return false;
        }
        // Weights are stored row after row: at width 128, row 2 starts at entry 256.
        int16_t* weights = info.weights[layer].data() + static_cast<size_t>(row) * width;
        for (uint32_t j = 0; j < width; ++j) {
            weights[j] = FixedPoint::ToQ16(ToFloat(mPieces[kRowFirstValue + j]), weightQ);
        }
    }
    std::getline(in, line);
    TextPieces::Split(line, ' ', mPieces);
    if (!in || !Contains(line, "<BiasParams>") || mPieces.size() < kBiasFirstValue + rows) {
        LOGE("split line size is error: nodeIdx is %{public}u, size is %{public}lu", rows,
             static_cast<unsigned long>(mPieces.size()));
        return false;
    }
    for (uint32_t j = 0; j < rows; ++j) {
        info.biases[layer][j] = FixedPoint::ToQ32(ToFloat(mPieces[kBiasFirstValue + j]), biasQ);
    }
    return true;
}

// The output layer has one row per output and bottleNode weights in each, while in hidden layers
// bottleNode is the row count. The output count must be set before this, and layersNodeNum serves
// here as its upper limit.
bool AcousticPrunerExtra::ParseAffineForMdl(std::istream& in) {
    Kws1ModelInfo& info = mState.mKws1ModelInfo;
    const size_t layer = info.layerNum - 2;
    const uint32_t outputs = info.lastLayerNodeNum;
    if (outputs == 0 || outputs > info.layersNodeNum[layer] || outputs > MAX_DNN_NODE) {
        LOGE("last layer has %{public}u outputs, capacity %{public}u", outputs, info.layersNodeNum[layer]);
        return false;
    }
    return ReadQuantisedAffine(in, layer, outputs, info.bottleNode, kLastWeightQ, kLastBiasQ);
}

// Called for each line the main loop sees, so a line without scales counts as success. Two outputs
// need at least six pieces, the four before the first scale and the two values.
bool AcousticPrunerExtra::ParseForLastLayerExtra(std::string_view line) {
    if (!Contains(line, "<FixedScaleComponent> <Scales>")) {
        return true;
    }
    Kws1ModelInfo& info = mState.mKws1ModelInfo;
    const uint32_t outputs = info.lastLayerNodeNum;
    TextPieces::Split(line, ' ', mPieces);
    if (outputs > MAX_DNN_NODE || mPieces.size() < kScaleFirstValue + outputs) {
        LOGE("split line size is error: nodeIdx is %{public}u, size is %{public}lu", outputs,
             static_cast<unsigned long>(mPieces.size()));
        return false;
    }
    for (uint32_t j = 0; j < outputs; ++j) {
        info.scales[j] = FixedPoint::ToQ16(ToFloat(mPieces[kScaleFirstValue + j]), kScaleQ);
    }
    return true;
}

// Stores the negative log priors of the pdfs in use, packed together, with pdfIds[k] naming the
// pdf that priors[k] belongs to.
bool AcousticPrunerExtra::ParseNnetForMdl(std::string_view line) {
    Kws1ModelInfo& info = mState.mKws1ModelInfo;
    const size_t reduced = mState.mRelatedPdfs.size();
    if (reduced > MAX_DNN_REDUCE_NODE) {
        LOGE("ERROR : mLastLayerReducedNodeNum(%{public}d) > MAX_DNN_REDUCE_NODE", static_cast<int>(reduced));
        return false;
    }
    info.mLastLayerReducedNodeNum = static_cast<uint32_t>(reduced);
    TextPieces::Split(line, ' ', mPieces);
    uint32_t k = 0;
    for (int pdf : mState.mRelatedPdfs) {
        // The prior is found by pdf id, not by its rank in the set: pdf 3 is piece 7.
        const size_t piece = kPriorFirstValue + static_cast<size_t>(pdf);
        // The last piece is the closing "]".
        if (pdf < 0 || piece + 1 >= mPieces.size()) {
            LOGE("split line size is error: itr is %{public}u, size is %{public}lu", k,
                 static_cast<unsigned long>(mPieces.size()));
            return false;
        }
        const float prior = ToFloat(mPieces[piece]);
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values, for which the logarithm is of no use.
        if (!(prior > 0.0f)) {
            LOGE("ERROR : log(%{public}f) : a <= 0", static_cast<double>(prior));
            return false;
        }
        // A prior of 0.01 gives about 4.605, which is about 2358 with 9 fraction bits.
        info.priors[k] =
            FixedPoint::ToQ16(static_cast<float>(-std::log(static_cast<double>(prior))), kPriorQ);
        info.pdfIds[k] = static_cast<uint16_t>(pdf);
        ++k;
    }
    return true;
}

}  // namespace AudioEngine::Asr
