// The numbers that cross the engine's interface: scenarios, events and error codes.
#pragma once

namespace AudioEngine::Speech::Asr {

// The "scenario_type" of a request. It selects the decoder, the graph and the parameter set. Every number
// from 401 to 419 is a keyword scenario, whether or not it has a name here.
enum ScenarioType : int {
    SCENARIO_INCOMING_CALL = 1,  // commands from a grammar, reported as "raw" results
    SCENARIO_CALL_HANDLING = 6,  // commands that answer or end a call
    SCENARIO_KWS_ENROLL = 7,     // a user says a new wake phrase

    SCENARIO_KWS_NORMAL = 401,       // wake phrases on one channel
    SCENARIO_KWS_DRV = 402,          // the same with the driving-mode graph and parameters
    SCENARIO_KWS_PCOFFICE = 403,     // the same with the office graph and parameters
    SCENARIO_KWS_CDC = 405,          // wake phrases on several channels
    SCENARIO_KWS_AEC = 406,          // wake phrases in echo-cancelled audio
    SCENARIO_KWS_CDC_HOTWORD = 407,  // several channels, with thresholds for each hot word
    SCENARIO_KWS_CDC_PHONE = 408,    // several channels, judged like one
    SCENARIO_WHISPER = 419,          // a network confirms a wake phrase that was found elsewhere

    // The large-vocabulary group is 2, 5 and 301 to 309. This library has no decoder for it: initialisation
    // ends in ENGINE_ERROR_FAILED.
    SCENARIO_LVCSR = 2,
    SCENARIO_LVCSR_LONG_VOICE = 5,
    SCENARIO_LVCSR_DOMAIN_FIRST = 301,
    SCENARIO_LVCSR_DOMAIN_LAST = 309,
};

// The `event` of AsrEngineListener::Notify. Arguments that are not mentioned are 0 or empty.
enum EngineEventType : int {
    // InitEngine has finished. first: 1 for success, 0 for failure; second: 0 or an EngineErrorType.
    ENGINE_EVENT_INIT_RESULT = 1,
    // The audio has turned from silence to voice.
    ENGINE_EVENT_SPEECH_START = 3,
    // The decoder has taken another 40 ms of audio. first: the variance of its samples.
    // Dropped while the listener lags far behind.
    ENGINE_EVENT_RMS_CHANGE = 4,
    // text: what has been heard so far. Dropped while the listener lags far behind.
    ENGINE_EVENT_PARTIAL_RESULT = 5,
    // The decoder takes no more audio; its result follows.
    ENGINE_EVENT_DECODE_FINISHED = 6,
    // UpdateLexicon has finished. first: 0 or an EngineErrorType.
    ENGINE_EVENT_LEXICON_UPDATED = 8,
    // text: a JSON object with "result_type" ("wakeup", "unconfident", "no_speech", ...), "scenario_type",
    // "engine_type" and, for a wake-up, "word", "pinyin" and "score". docs/host-guide.md lists every field.
    ENGINE_EVENT_RESULT = 9,
    // The recognition has ended by itself, and the engine can be started again. Stop and cancel do not send
    // it.
    ENGINE_EVENT_RECOGNITION_END = 10,
    // first: an EngineErrorType.
    ENGINE_EVENT_ERROR = 11,
    // StartRecognize has succeeded.
    ENGINE_EVENT_RECOGNITION_STARTED = 12,
    // text: a JSON object like a result's, with the bounds of the wake phrase.
    ENGINE_EVENT_BOUNDARY_RESULT = 13,
    // text: a JSON object that describes audio waiting for AsrEngine::GetCloudReportData.
    ENGINE_EVENT_REPORT_RESULT = 15,
};

// Why a request failed; 0 is success. The log gives the details.
enum EngineErrorType : int {
    // The general failure. At a start it usually means a missing, damaged or mismatched model or graph.
    ENGINE_ERROR_FAILED = 10001,
    // The decoder could not be set up.
    ENGINE_ERROR_DECODER_INIT = 10003,
    // A resource could not be loaded. Reaches the host as ENGINE_ERROR_FAILED.
    ENGINE_ERROR_RESOURCE = 10004,
    // The request or the configuration file does not parse, lacks a key or names a path that does not exist.
    ENGINE_ERROR_BAD_REQUEST = 10008,
    // No memory for the lexicon builder. Reaches the host as ENGINE_ERROR_FAILED.
    ENGINE_ERROR_NO_MEMORY = 10011,
    // The scenario has no decoder. Reaches the host as ENGINE_ERROR_FAILED.
    ENGINE_ERROR_NO_DECODER = 10012,
    // The decoder was set up but did not start.
    ENGINE_ERROR_START_DECODING = 10013,
    // Five engines of this process are recognizing already. The refused start reports it twice.
    ENGINE_ERROR_TOO_MANY_ENGINES = 10015,
    // The recognition ran past its time limit. Sent after the result; the limit itself ends nothing.
    ENGINE_ERROR_TIMEOUT = 10017,
};

}  // namespace AudioEngine::Speech::Asr
