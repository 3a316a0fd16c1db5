/*
 * Reads, checks and writes the table that maps phones to HMM shapes. Read fills a local topology
 * from either the binary or the text form, checks it as a whole and only then moves it into the
 * object. The checks carry weight elsewhere: TopologyForPhone indexes the entries without a test
 * of its own, and transition ids are numbered on the assumption that each state has at most one
 * self-loop. WriteText emits the text form that Read accepts, and IsHmm picks its tokens.
 */
#include "kaldi_ext/hmm/HmmTopology.h"

#include <algorithm>
#include <set>
#include <string>

#include "kaldi_ext/io/StreamIo.h"

namespace kaldi {
namespace {

// Stands before the number of entries in a binary topology whose states have two pdf classes.
constexpr int32_t kTwoClassesMark = -1;

template <typename T>
T ReadValue(std::istream& in, bool binary) {
    T value{};
    ReadBasicType(in, binary, &value);
    return value;
}

std::string ReadTextToken(std::istream& in) {
    std::string token;
    ReadToken(in, false, &token);
    return token;
}

// A braced list is evaluated from left to right, so the destination is read before the
// probability. Function arguments in parentheses would not promise that order.
HmmTopology::Transition ReadTransition(std::istream& in, bool binary) {
    return {ReadValue<int32_t>(in, binary), ReadValue<float>(in, binary)};
}

HmmTopology::HmmState ReadBinaryState(std::istream& in, bool twoClasses) {
    HmmTopology::HmmState state;
    state.forwardPdfClass = ReadValue<int32_t>(in, true);
    // In the one-class form nothing is stored for the self-loop, so reading a second number there
    // would put the rest of the stream out of step.
    state.selfLoopPdfClass = twoClasses ? ReadValue<int32_t>(in, true) : state.forwardPdfClass;
    for (auto left = ReadValue<int32_t>(in, true); left > 0; --left) {
        state.transitions.push_back(ReadTransition(in, true));
    }
    return state;
}

// Reads what follows "<State>" and its number.
HmmTopology::HmmState ReadTextState(std::istream& in) {
    HmmTopology::HmmState state;
    // The tokens may be mixed freely up to the closing one. A state without a class token keeps
    // kNoPdfClass in both fields, which is how the exit is recognised.
    for (std::string token = ReadTextToken(in); token != "</State>"; token = ReadTextToken(in)) {
        if (token == "<PdfClass>") {
            state.forwardPdfClass = state.selfLoopPdfClass = ReadValue<int32_t>(in, false);
        } else if (token == "<ForwardPdfClass>") {
            state.forwardPdfClass = ReadValue<int32_t>(in, false);
            ExpectToken(in, false, "<SelfLoopPdfClass>");
            state.selfLoopPdfClass = ReadValue<int32_t>(in, false);
        } else {
            Require(token == "<Transition>", "Unexpected token in an HMM state: ", token);
            state.transitions.push_back(ReadTransition(in, false));
        }
    }
    return state;
}

void WriteTextState(std::ostream& out, int32_t number, const HmmTopology::HmmState& state, bool twoClasses) {
    WriteToken(out, false, "<State>");
    WriteBasicType(out, false, number);
    // The exit has no class and gets no class token, so that reading the text back leaves it at
    // kNoPdfClass.
    if (state.forwardPdfClass != HmmTopology::kNoPdfClass) {
        WriteToken(out, false, twoClasses ? "<ForwardPdfClass>" : "<PdfClass>");
        WriteBasicType(out, false, state.forwardPdfClass);
        if (twoClasses) {
            WriteToken(out, false, "<SelfLoopPdfClass>");
            WriteBasicType(out, false, state.selfLoopPdfClass);
        }
    }
    for (const HmmTopology::Transition& transition : state.transitions) {
        WriteToken(out, false, "<Transition>");
        WriteBasicType(out, false, transition.destination);
        WriteBasicType(out, false, transition.probability);
    }
    out << "</State> \n";
}

void CheckEntry(const HmmTopology::TopologyEntry& entry) {
    // The size is tested first, because back() needs a state to look at. Two states are the least:
    // one that emits and the exit.
    Require(entry.size() > 1 && entry.back().forwardPdfClass == HmmTopology::kNoPdfClass &&
                entry.back().transitions.empty(),
            "An HMM must have an emitting state and end with its exit");
    for (auto state = entry.begin(); state + 1 != entry.end(); ++state) {
        Require(state->forwardPdfClass >= 0 && state->selfLoopPdfClass >= 0 && !state->transitions.empty(),
                "An HMM state lacks its pdf class or its transitions");
        std::set<int32_t> destinations;
        for (const HmmTopology::Transition& transition : state->transitions) {
            // A negative destination becomes a huge number in the cast, so one comparison covers
            // both ends of the range. insert fails for a repeated destination, which limits each
            // state to one self-loop. Transitions to the exit are allowed.
            Require(static_cast<size_t>(transition.destination) < entry.size() &&
                        destinations.insert(transition.destination).second,
                    "Invalid HMM transition to state ", transition.destination);
        }
    }
}

}  // namespace

void HmmTopology::Read(std::istream& in, bool binary) {
    HmmTopology topology;
    ExpectToken(in, binary, "<Topology>");
    if (binary) {
        topology.ReadBinaryEntries(in);
    } else {
        topology.ReadTextEntries(in);
    }
    // This must come after all entries are read, and before the move, so that a failure leaves the
    // object untouched.
    topology.Check();
    *this = std::move(topology);
}

void HmmTopology::ReadBinaryEntries(std::istream& in) {
    std::vector<int32_t> phones;
    std::vector<int32_t> entryOfPhone;
    ReadIntegerVector(in, true, &phones);
    // The second vector is indexed by phone. With phones 1 and 3 it needs at least four elements,
    // and those at 0 and 2 are ignored.
    ReadIntegerVector(in, true, &entryOfPhone);
    for (const int32_t phone : phones) {
        Require(static_cast<size_t>(phone) < entryOfPhone.size(), "Phone ", phone, " has no topology entry");
        // The entry number cannot be checked yet, since the entries follow later in the stream;
        // Check does it.
        mEntryOfPhone[phone] = entryOfPhone[phone];
    }

    auto numEntries = ReadValue<int32_t>(in, true);
    // A plain 2 means two entries with one class per state, while -1 followed by 2 means two
    // entries with two classes per state.
    const bool twoClasses = numEntries == kTwoClassesMark;
    if (twoClasses) {
        numEntries = ReadValue<int32_t>(in, true);
    }
    for (; numEntries > 0; --numEntries) {
        TopologyEntry& entry = mEntries.emplace_back();
        for (auto left = ReadValue<int32_t>(in, true); left > 0; --left) {
            entry.push_back(ReadBinaryState(in, twoClasses));
        }
    }
    ExpectToken(in, true, "</Topology>");
}

void HmmTopology::ReadTextEntries(std::istream& in) {
    for (std::string token = ReadTextToken(in); token != "</Topology>"; token = ReadTextToken(in)) {
        Require(token == "<TopologyEntry>", "Unexpected token in a topology: ", token);
        ExpectToken(in, false, "<ForPhones>");
        // Phones are listed without a count, so the opening '<' of the closing token is what ends
        // the list.
        while (Peek(in, false) != '<') {
            const auto phone = ReadValue<int32_t>(in, false);
            // The entry is appended only after its phones are read, so the present size is the
            // index it will get. emplace does not overwrite, so a phone listed twice is noticed.
            Require(mEntryOfPhone.emplace(phone, static_cast<int32_t>(mEntries.size())).second, "Phone ",
                    phone, " has two topology entries");
        }
        ExpectToken(in, false, "</ForPhones>");

        TopologyEntry& entry = mEntries.emplace_back();
        for (token = ReadTextToken(in); token != "</TopologyEntry>"; token = ReadTextToken(in)) {
            // The number is read only if the token matched. States must be numbered 0, 1, 2 and so
            // on without gaps, because transitions refer to them by position.
            Require(token == "<State>" && static_cast<size_t>(ReadValue<int32_t>(in, false)) == entry.size(),
                    "Expected HMM state ", entry.size());
            entry.push_back(ReadTextState(in));
        }
    }
}

void HmmTopology::Check() const {
    Require(!mEntryOfPhone.empty(), "The topology has no phones");
    for (const auto& [phone, entry] : mEntryOfPhone) {
        // Phone 0 is refused, as it marks the edge of the utterance in a context window. The cast
        // also turns away negative entry numbers.
        Require(phone > 0 && static_cast<size_t>(entry) < mEntries.size(), "Invalid topology for phone ",
                phone);
    }
    std::for_each(mEntries.begin(), mEntries.end(), CheckEntry);
}

void HmmTopology::WriteText(std::ostream& out) const {
    // The choice holds for the whole topology: one state with two different classes makes every
    // emitting state be written with both.
    const bool twoClasses = !IsHmm();
    out << "<Topology> \n";
    for (size_t index = 0; index < mEntries.size(); ++index) {
        out << "<TopologyEntry> \n<ForPhones> \n";
        for (const auto& [phone, entry] : mEntryOfPhone) {
            // The map goes from phone to entry, so it is searched once for each entry. An entry
            // that no phone uses is written with an empty list.
            if (static_cast<size_t>(entry) == index) {
                WriteBasicType(out, false, phone);
            }
        }
        out << "\n</ForPhones> \n";
        int32_t number = 0;
        for (const HmmState& state : mEntries[index]) {
            WriteTextState(out, number++, state, twoClasses);
        }
        out << "</TopologyEntry> \n";
    }
    out << "</Topology> \n";
}

bool HmmTopology::IsHmm() const {
    return std::all_of(mEntries.begin(), mEntries.end(), [](const TopologyEntry& entry) {
        // An exit that has kNoPdfClass in both fields counts as equal.
        return std::all_of(entry.begin(), entry.end(), [](const HmmState& state) {
            return state.forwardPdfClass == state.selfLoopPdfClass;
        });
    });
}

const HmmTopology::TopologyEntry& HmmTopology::TopologyForPhone(int32_t phone) const {
    const auto found = mEntryOfPhone.find(phone);
    Require(found != mEntryOfPhone.end(), "The topology lacks phone ", phone);
    // The reference points into this topology and must not outlive it or a later Read.
    return mEntries[found->second];
}

}  // namespace kaldi
