// The recognition engine: JSON requests and audio go in, events come out.
//
//     AsrEngine* engine = CreateAsrEngine();
//     engine->SetListener(listener);
//     engine->InitEngine(request);         // then ENGINE_EVENT_INIT_RESULT
//     engine->StartRecognize(request);     // then ENGINE_EVENT_RECOGNITION_STARTED
//     engine->WriteAudio(pcm, n, 0, n);    // until ENGINE_EVENT_RESULT and ENGINE_EVENT_RECOGNITION_END
//     DestroyAsrEngine(engine);
//
// docs/host-guide.md lists the keys of every request and result; examples/ holds a whole host.
#pragma once

#include <memory>
#include <string>

#include <murmel/AsrEngineListener.h>
#include <murmel/EngineTypes.h>
#include <murmel/Export.h>
#include <murmel/LexiconInfo.h>

namespace AudioEngine::Speech::Asr {

// Every operation may be called from any thread, and from inside AsrEngineListener::Notify. None throws.
// A call that the engine's state does not allow is logged and has no effect.
class AsrEngine {
public:
    // Deleting an engine, also through a std::unique_ptr, does what DestroyAsrEngine does, except inside
    // Notify, where the engine is freed at once: the callback must not use it after the delete.
    virtual ~AsrEngine() = default;

    // Replaces the listener. A callback that is running keeps the old one alive until it returns.
    virtual void SetListener(std::shared_ptr<AsrEngineListener> listener) = 0;

    // Starts the engine's threads and sets it up for a scenario; ENGINE_EVENT_INIT_RESULT gives the outcome.
    // A keyword scenario needs "scenario_type", "res_path", "lexicon_path", "acousticsModel" and "data_path".
    //
    // Returns 0, or ENGINE_ERROR_FAILED when no event will follow. On an engine that has been initialised,
    // successfully or not, it returns 0 and does nothing: call DestroyEngine first.
    virtual int InitEngine(std::string json) = 0;

    // Changes settings, also during a recognition. Unknown keys and values of the wrong type are ignored.
    // Each start reloads the thresholds, so set those after ENGINE_EVENT_RECOGNITION_STARTED.
    virtual void SetParameter(std::string json) = 0;

    // Returns the version trailer of the model file named by "acousticsModel", or "" if it has none.
    virtual std::string GetParameter(std::string json) = 0;

    // Asks for a large-vocabulary graph to be rebuilt in the background. This library has no such graphs: the
    // outcome is ENGINE_EVENT_LEXICON_UPDATED with ENGINE_ERROR_FAILED, or ENGINE_EVENT_ERROR for another
    // "scenario_type". Keyword and command graphs are built by UpdateLexiconSync.
    virtual void UpdateLexicon(std::string json) = 0;

    // Loads the configuration, model and graph of "scenario_type" and begins a recognition. The outcome is
    // ENGINE_EVENT_RECOGNITION_STARTED or ENGINE_EVENT_ERROR. Audio may be written as soon as this returns.
    // Refused before a successful initialisation and during a recognition.
    virtual void StartRecognize(std::string json) = 0;

    // Copies `count` bytes from `data + offset` into the decoder's queue; `length` is the size of `data`.
    // The audio is 16 kHz, 16-bit PCM. With several channels, each write carries 640 bytes (20 ms) of every
    // channel, one after the other. A `count` of 0 or less, with a non-null `data` and an `offset` from 0 to
    // `length`, marks the end of the input. A write with a null `data`, or whose bytes do not all lie within
    // `length`, is logged and changes nothing.
    //
    // Never waits for decoding. Audio is dropped outside a recognition, and when the queue is full: it holds
    // 5 s in the keyword scenarios.
    virtual void WriteAudio(unsigned char* data, int length, int offset, int count) = 0;

    // Ends the recognition, after waiting for a start in progress. The result so far is still delivered, but
    // no ENGINE_EVENT_RECOGNITION_END. Queued audio is not decoded; to have it decoded, mark the end of the
    // input instead. Called from Notify, it withdraws a start that has not begun, which then sends no event.
    virtual void StopRecognize() = 0;

    // Like StopRecognize, but none of the recognition's remaining events is delivered.
    virtual void CancelRecognize() = 0;

    // Abandons a running UpdateLexicon, which then sends no event.
    virtual void CancelUpdateLexicon() = 0;

    // Cancels all work, ends the threads and frees the models. No event is delivered after it returns.
    // InitEngine may be called again. Called from Notify, it leaves the engine's thread to end by itself when
    // the callback returns.
    virtual void DestroyEngine() = 0;

    // Frees a large-vocabulary model. The other scenarios free theirs at the end of each recognition.
    virtual void UnloadModel() = 0;

    // Shortens info.mPhrase until it is short enough for a wake phrase. Returns 0, or -1 when the engine is
    // not initialised or the dictionaries cannot be read.
    virtual int CheckPhraseValid(LexiconInfo& info) = 0;

    // Builds a graph on the calling thread; the next start uses it. On failure it returns false and leaves
    // the old graph set in place; the conformer decoder's files beside it are its own step's, which runs
    // after a failed build too and replaces them only whole; a keyword scenario makes them only in a folder
    // that is the conformer's, and no update puts them over a keyword graph elsewhere (docs/resources.md says
    // which folders are the conformer's). Where the resources hold the conformer's unit table, an
    // instruction-mode update of the conformer's folder whose keyword set is named `wakeup` fails before
    // anything moves, makes no folder and changes nothing, when the conformer would not hear every word of
    // info.mWordList after it, or when its character dictionary cannot read info.mWakeupWord; the log names
    // the phrase and what cannot be heard. Events, and all calls but WriteAudio, GetCloudReportData,
    // SetListener and CancelUpdateLexiconSync, wait until it returns.
    virtual bool UpdateLexiconSync(LexiconInfo& info) = 0;

    // Makes an UpdateLexiconSync that is running on another thread fail early, once it has loaded its
    // dictionaries: it then returns false and leaves the old graph in place. A cancel that comes before,
    // while the update waits for the engine or for the builds of other engines (all builds of a process take
    // turns) or loads, has no effect on it; nor has one that comes once its graph is built. Never waits.
    virtual void CancelUpdateLexiconSync() = 0;

    // Returns the audio behind the last ENGINE_EVENT_REPORT_RESULT of that decoder and channel, and sets
    // `length` to its size in bytes. Returns an empty pointer if there is none.
    virtual std::shared_ptr<unsigned char> GetCloudReportData(unsigned decoderId, int channel,
                                                              int& length) = 0;
};

extern "C" {

// Returns a new engine, which has no threads or models yet, or null when memory is short.
// A process may hold any number of engines; five of them can recognize at once.
MURMEL_API AsrEngine* CreateAsrEngine();

// Returns the version of this interface: 1.
MURMEL_API int GetAsrEngineVer();

// Runs DestroyEngine and frees the engine; null is ignored. No other thread may be using the engine.
MURMEL_API void DestroyAsrEngine(AsrEngine* engine);
}

}  // namespace AudioEngine::Speech::Asr
