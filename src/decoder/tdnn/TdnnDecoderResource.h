#pragma once

#include <istream>
#include <string>

#include "decoder/KaldiDecoderResource.h"

namespace AudioEngine::Speech::Asr {

// The resource of a TDNN decoder: the acoustic model, with its transition model and network, and the
// graph set of the scenario, which must carry the model's version. A keyword back-up graph can be
// swapped in while the model stays.
class TdnnDecoderResource : public KaldiDecoderResource {
public:
    explicit TdnnDecoderResource(const DecoderResourceConfigs& configs);

    // Finds and loads the graph set and, unless its path is empty, the acoustic model. The
    // parameters are not used.
    bool LoadResource(const std::shared_ptr<LocalAsrEngineParams>& params) override;

    // Loads the back-up graph of the update record that the resource's configs name. When that is
    // missing or does not load, the graph in use stays, and this is logged.
    void ReloadFstResource() override;

    // What StageBackupFst() did.
    enum class Backup {
        kNone,    // declined: no back-up graph for this scenario, its record or its folder
        kStaged,  // read beside the graph in use, to be committed or dropped
        kFailed,  // there is one, but it does not load; the graph in use stays
    };

    // Reads that back-up graph set beside the one in use (StageFst()), for a decoder that commits it
    // only once its search accepts the graph. kNone and kFailed are logged.
    Backup StageBackupFst();

    // The five files of the scenario's graph set: its own folder, or else its keyword group's.
    bool GetFstPaths(FstPaths& paths) const;
    bool GetKwsFstPaths(FstPaths& paths) const;

    // Reads the transition model and the network that follows it. Never throws.
    bool LoadModel(const std::string& path, bool half);

protected:
    virtual bool LoadNnetModel(std::istream& in, bool binary, bool half) = 0;
};

}  // namespace AudioEngine::Speech::Asr
