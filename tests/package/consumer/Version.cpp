// Prints the interface version and creates an engine, through the installed headers and library.
#include <cstdio>

#include <murmel/AsrEngine.h>

int main() {
    using namespace AudioEngine::Speech::Asr;
    AsrEngine* engine = CreateAsrEngine();
    std::printf("interface %d, engine %s\n", GetAsrEngineVer(), engine != nullptr ? "created" : "missing");
    DestroyAsrEngine(engine);
    return engine != nullptr ? 0 : 1;
}
