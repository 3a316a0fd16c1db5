#include "support/Log.h"

#include <link.h>

#include <cstring>

// The linker defines these: the start of the format section, and this module's own ELF header.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" [[gnu::visibility("hidden"), gnu::weak]] const char __start__kestrel_[];
extern "C" [[gnu::visibility("hidden")]] const char __ehdr_start[];
// NOLINTEND(bugprone-reserved-identifier)

namespace AudioEngine::Speech::Utils::Log {
namespace {

template <typename T>
T ReadAt(size_t offset) {
    T value;
    std::memcpy(&value, __ehdr_start + offset, sizeof(value));
    return value;
}

size_t NoteAligned(size_t bytes) {
    return (bytes + 3) & ~size_t{3};
}

// The notes lie in the first loaded segment, where file offsets are also offsets from the header.
uint32_t ReadBuildIdPrefix() {
    const auto header = ReadAt<ElfW(Ehdr)>(0);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = ReadAt<ElfW(Phdr)>(header.e_phoff + i * header.e_phentsize);
        size_t offset = segment.p_offset;
        while (segment.p_type == PT_NOTE && offset < segment.p_offset + segment.p_filesz) {
            const auto note = ReadAt<ElfW(Nhdr)>(offset);
            offset += sizeof(note) + NoteAligned(note.n_namesz);
            if (note.n_type == NT_GNU_BUILD_ID) {
                return ReadAt<uint32_t>(offset);
            }
            offset += NoteAligned(note.n_descsz);
        }
    }
    return 0;
}

}  // namespace

std::array<uint32_t, 2> DictionaryKey(const char* format) {
    static const uint32_t buildId = ReadBuildIdPrefix();
    const auto offset = reinterpret_cast<uintptr_t>(format) - reinterpret_cast<uintptr_t>(__start__kestrel_);
    return {buildId, static_cast<uint32_t>(offset)};
}

}  // namespace AudioEngine::Speech::Utils::Log
