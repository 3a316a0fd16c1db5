/*
 * Does the checking and logging for the templates of the header, which turn a failed allocation
 * into an empty pointer.
 */
#include "support/NoThrow.h"

#include "support/Log.h"

namespace AudioEngine::Speech::Utils::NoThrow {
namespace {

constexpr char kLogTag[] = "TRY_CATCH_UTILS";
constexpr int kMaxArrayElements = 500 * 1024 * 1024;

}  // namespace

// The limit counts elements, not bytes. 524,288,000 elements of four bytes pass although they need
// about 2.1 GB; if `new` then fails, Try() catches it and logs through LogBadAlloc().
bool IsValidArraySize(int count) {
    if (count < 1 || count > kMaxArrayElements) {
        LOGE_FROM("MakeSharedArrayNoThrow", "Make shared array size is error");
        return false;
    }
    return true;
}

void LogBadAlloc(Form form) {
    if (form == Form::kShared) {
        LOGE_FROM("MakeSharedNoThrow", "Make shared bad alloc");
    } else if (form == Form::kUnique) {
        LOGE_FROM("MakeUniqueNoThrow", "Make unique bad alloc");
    } else {
        LOGE_FROM("MakeSharedArrayNoThrow", "Make shared array bad alloc");
    }
}

void LogLengthError(Form form) {
    if (form == Form::kShared) {
        LOGE_FROM("MakeSharedNoThrow", "Make shared length error");
    } else if (form == Form::kUnique) {
        LOGE_FROM("MakeUniqueNoThrow", "Make unique length error");
    } else {
        LOGE_FROM("MakeSharedArrayNoThrow", "Make shared array length error");
    }
}

}  // namespace AudioEngine::Speech::Utils::NoThrow
