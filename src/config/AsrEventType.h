#pragma once

#include <cstdint>

namespace AudioEngine::Speech::Asr {

// The ids of the messages in the engine's and the composites' queues, and of the decoders' notifications.
enum AsrEventType : uint32_t {
    // From the engine to its own threads.
    ASR_EVENT_INIT_ENGINE = 0,
    ASR_EVENT_LOAD_DECODABLE_INFO = 1,
    ASR_EVENT_START_RECOGNIZE = 2,
    ASR_EVENT_UPDATE_LEXICON = 3,
    ASR_EVENT_LOAD_UPDATED_FST = 4,
    ASR_EVENT_QUIT = 5,
    ASR_EVENT_LEXICON_UPDATED = 12,  // first: 0 or an EngineErrorType

    // From the decoders.
    ASR_EVENT_SPEECH_START = 6,
    ASR_EVENT_RMS_CHANGE = 7,      // first: the voice detector's measure
    ASR_EVENT_PARTIAL_RESULT = 8,  // text
    ASR_EVENT_DECODE_FINISHED = 9,
    ASR_EVENT_RESULT = 10,  // text: JSON
    ASR_EVENT_RECOGNITION_END = 11,
    ASR_EVENT_BOUNDARY_RESULT = 14,  // text: JSON
    ASR_EVENT_SYNC_CHUNK = 16,       // a child has reached the chunk that its composite waits for
    ASR_EVENT_REPORT_RESULT = 17,    // text
    ASR_EVENT_ERROR = 18,            // first: an EngineErrorType
};

}  // namespace AudioEngine::Speech::Asr
