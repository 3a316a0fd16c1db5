/*
 * Walks a DSP model file front to back through cursors and collects its fields in a DspContents,
 * throwing at the first byte that breaks the layout. ReadDspFile takes the length words, gives the
 * network and decoder parts cursors bounded by those lengths, then lets its own cursor catch up
 * before the end-to-end section. The place of a field follows from the counts read before it and
 * from DspLayout, so the reads must keep the order of the file. ReadDecoder also depends on decLen
 * and announcedE2ESize, which must be set before it runs.
 */
#include "DspFileReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestKit {
namespace {

// A bounded window on the file's bytes. It refers to the string without copying it, so the string
// must outlive the cursor; mBegin stays put so that padding can be measured from the start of the
// window.
class Cursor {
public:
    Cursor(const std::string& bytes, size_t begin, size_t end)
        : mBytes(bytes), mBegin(begin), mPos(begin), mEnd(end) {
        if (end > bytes.size()) {
            throw std::runtime_error("section runs past the end of the file");
        }
    }

    template <typename T>
    T Get() {
        // The value is copied with memcpy because fields may lie at odd addresses; its bytes are
        // taken in the order of the machine that runs the test.
        Need(sizeof(T));
        T value;
        std::memcpy(&value, mBytes.data() + mPos, sizeof(T));
        mPos += sizeof(T);
        return value;
    }

    template <typename T>
    std::vector<T> GetArray(size_t count) {
        std::vector<T> values(count);
        for (T& value : values) {
            value = Get<T>();
        }
        return values;
    }

    uint32_t GetCount(uint32_t width) { return width == 4 ? Get<uint32_t>() : Get<uint16_t>(); }

    void Zeros(size_t count, const char* what) {
        Need(count);
        for (size_t i = 0; i < count; ++i) {
            if (mBytes[mPos + i] != 0) {
                throw std::runtime_error(std::string("fill is not zero: ") + what);
            }
        }
        mPos += count;
    }

    void Skip(size_t count) {
        Need(count);
        mPos += count;
    }

    void Tag() {
        Need(4);
        if (mBytes.compare(mPos, 4, "<QX>") != 0) {
            throw std::runtime_error("missing <QX> at " + std::to_string(mPos));
        }
        mPos += 4;
    }

    size_t Pos() const { return mPos; }
    size_t Offset() const { return mPos - mBegin; }
    size_t Left() const { return mEnd - mPos; }

private:
    void Need(size_t count) const {
        if (mPos + count > mEnd) {
            throw std::runtime_error("read past the end of a section at " + std::to_string(mPos));
        }
    }

    const std::string& mBytes;
    size_t mBegin;
    size_t mPos;
    size_t mEnd;
};

// Bytes missing to the next multiple of 8: 13 gives 3, and the outer modulo turns the 8 that a
// size of 16 would give into 0.
uint32_t Fill8(uint64_t size) {
    return static_cast<uint32_t>((8 - size % 8) % 8);
}

void ReadNetwork(Cursor& part, const DspLayout& layout, DspContents& out) {
    const auto& f = layout.features;
    const bool full = layout.pruneType == 1;
    const uint32_t raw = part.Get<uint32_t>();
    // Outside prune type 1 the first word carries two things: 0x10010 means the mark is set and
    // there are 16 outputs. With prune type 1 the whole word is the count.
    out.hiddenMark = !full && (raw & 0x10000U) != 0;
    out.outputs = full ? raw : raw & 0xFFFFU;
    out.reduced = part.Get<uint32_t>();
    const uint32_t b = layout.bottleNode;
    if (!full) {
        out.lastWeights = part.GetArray<int16_t>(static_cast<size_t>(out.outputs) * b);
        out.lastBiases = part.GetArray<int32_t>(out.outputs);
        out.scales = part.GetArray<int16_t>(out.outputs);
    }
    out.priors = part.GetArray<int16_t>(out.reduced);
    out.pdfIds = part.GetArray<uint16_t>(out.reduced);
    if (!full && (f[2] || f[8])) {
        // The hidden layers start on a multiple of 8 counted from the start of the network part,
        // not of the file.
        part.Zeros(Fill8(part.Offset()), "P1");
        // Adding 2 to i, rather than subtracting it from layerNum, keeps a layerNum of 0 or 1 from
        // wrapping round; 5 layers give three hidden blocks.
        for (uint32_t i = 0; i + 2 < layout.layerNum; ++i) {
            out.hiddenWeights.push_back(
                part.GetArray<int16_t>(static_cast<size_t>(b) * layout.layersNodeNum.at(i)));
            out.hiddenBiases.push_back(part.GetArray<int32_t>(b));
            out.hiddenBiasQ.push_back(part.Get<uint32_t>());
            if (part.Get<uint32_t>() != 0) {
                throw std::runtime_error("hidden layer trailer is not 0");
            }
        }
    } else if (f[6] || f[7]) {
        // Here the fill may have any length, as long as it is all zero and the whole part is a
        // multiple of 8.
        part.Zeros(part.Left(), "P2");
        if (out.dnnLen % 8 != 0) {
            throw std::runtime_error("network part is not aligned");
        }
    }
    if (part.Left() != 0) {
        throw std::runtime_error("network part is longer than its content");
    }
}

void ReadDecoder(Cursor& part, const DspLayout& layout, DspContents& out) {
    const auto& f = layout.features;
    const bool full = layout.pruneType == 1;
    const bool nas = layout.pruneType == 2 || layout.pruneType == 5;
    const bool lowPower = layout.modelType == 3;
    // Width of counts and arc fields: 4 for prune type 1, for types 2 and 5 unless the model type
    // is 3, and whenever f[6] is set; otherwise 2.
    const uint32_t width = full || (nas && !lowPower) || f[6] ? 4 : 2;
    for (uint8_t& byte : out.thresholds) {
        byte = part.Get<uint8_t>();
    }
    const uint16_t targets = part.Get<uint16_t>();
    part.Zeros(width - 2, "target count");
    for (uint16_t t = 0; t < targets; ++t) {
        DspTarget target;
        target.wordId = part.Get<uint16_t>();
        const uint16_t count = part.Get<uint16_t>();
        if (count > 18) {
            throw std::runtime_error("target with more than 18 phones");
        }
        // A target takes 18 phone slots whatever its count, so the next one starts 40 bytes on.
        const std::vector<uint16_t> phones = part.GetArray<uint16_t>(18);
        target.phones.assign(phones.begin(), phones.begin() + count);
        for (size_t j = count; j < 18; ++j) {
            if (phones[j] != 0) {
                throw std::runtime_error("unused phone slot is not 0");
            }
        }
        out.targets.push_back(target);
    }
    const uint32_t triples = part.GetCount(width);
    for (uint32_t i = 0; i < triples; ++i) {
        const uint16_t phone = part.Get<uint16_t>();
        out.triples.push_back({phone, part.Get<uint16_t>()});
    }
    const uint32_t states = part.GetCount(width);
    for (uint32_t s = 0; s < states; ++s) {
        const uint32_t arcs = part.GetCount(width);
        if (arcs > 40) {
            throw std::runtime_error("state with more than 40 arcs");
        }
        std::vector<DspArc> list;
        // A state without arcs still occupies one arc record, which is read and checked for zeros
        // so that the cursor lands on the next state.
        for (uint32_t a = 0; a < std::max<uint32_t>(arcs, 1); ++a) {
            DspArc arc{};
            if (width == 4) {
                // A braced list is evaluated left to right, which keeps the four reads in file
                // order.
                arc = {part.Get<uint32_t>(), part.Get<uint32_t>(), part.Get<uint32_t>(), part.Get<int32_t>()};
            } else {
                arc.next = part.Get<uint16_t>();
                arc.input = part.Get<uint16_t>();
                arc.output = part.Get<uint16_t>();
                arc.weight = part.Get<int16_t>();
            }
            if (arcs == 0 && (arc.next != 0 || arc.input != 0 || arc.output != 0 || arc.weight != 0)) {
                throw std::runtime_error("the arc of a state without arcs is not zero");
            }
            if (arcs > 0) {
                list.push_back(arc);
            }
        }
        out.states.push_back(list);
    }
    out.hasFlags = lowPower ? (f[0] || f[2] || f[7]) : (f[1] || f[2] || f[4]);
    if (out.hasFlags) {
        for (uint32_t& word : out.flags) {
            word = part.Get<uint32_t>();
        }
    }
    out.hasDtw = !full && f[7] && lowPower;
    // The extras sit at the very end, so their size tells how much of the rest is fill. 3852 is a
    // 4-byte size, four 16-bit values and 3840 zeros; 400 is 100 32-bit or 200 16-bit numbers.
    const size_t tail =
        (out.hasDtw ? 3852 : 0) + (!full && f[2] ? 400 : 0) + (full && layout.hotWords ? 400 : 0);
    // Checked first because the unsigned subtraction below would wrap.
    if (part.Left() < tail) {
        throw std::runtime_error("decoder part too short for its extras");
    }
    const size_t fill = part.Left() - tail;
    // The padding is computed for the length without fill, plus 4 if an end-to-end size was
    // announced: 4100 bytes need 4, but with the 4 added they need none.
    const uint32_t expected =
        f[6] || f[7] ? Fill8(out.decLen - fill + (out.announcedE2ESize > 0 ? 4 : 0)) : 0;
    if (fill != expected || (out.hasFlags && out.flags[5] != fill)) {
        throw std::runtime_error("decoder fill " + std::to_string(fill) + ", expected " +
                                 std::to_string(expected));
    }
    part.Zeros(fill, "P3");
    if (out.hasDtw) {
        if (part.Get<uint32_t>() != 3852) {
            throw std::runtime_error("DTW block size");
        }
        for (int16_t& value : out.dtw) {
            value = part.Get<int16_t>();
        }
        part.Zeros(3840, "DTW");
    }
    if (!full && f[2]) {
        out.englishExtra = part.GetArray<int32_t>(100);
    }
    if (full && layout.hotWords) {
        out.hotWordThres = part.GetArray<int16_t>(200);
    }
}

void ReadE2E(Cursor& file, const DspLayout& layout, DspContents& out) {
    const size_t begin = file.Pos();
    const uint32_t sizeMinusOne = file.Get<uint32_t>();
    if (file.Get<uint32_t>() != 1) {
        throw std::runtime_error("end-to-end header");
    }
    const size_t body = file.Pos();
    out.continueNum = file.Get<int32_t>();
    out.wakeupThreshold = file.Get<int32_t>();
    for (uint32_t& word : out.e2eSettings) {
        word = file.Get<uint32_t>();
    }
    for (int k = 0; k < 6; ++k) {
        DspE2EArray array;
        array.bits = file.Get<uint32_t>();
        array.values = file.GetArray<int16_t>(file.Get<uint32_t>());
        out.e2eArrays.push_back(array);
    }
    // The settings' 32 bytes are left out of the sum and 4 are added: six arrays of one value make
    // a body of 100 bytes, so the sum is 72 and there is no fill.
    file.Zeros(Fill8(file.Pos() - body - 32 + 4), "end-to-end fill");
    if (file.Pos() - body != sizeMinusOne + 1) {
        throw std::runtime_error("end-to-end size differs from its header");
    }
    file.Tag();
    // The announced size runs from the header to the end of the first tag, 8 + 100 + 4 = 112 in
    // that example. For prune type 3 nothing was announced, and the 0 skips the check.
    if (out.announcedE2ESize != 0 && out.announcedE2ESize != file.Pos() - begin) {
        throw std::runtime_error("end-to-end size differs from the announced one");
    }
    if (layout.pruneType == 4 || layout.pruneType == 5) {
        file.Tag();
    }
    out.hasE2E = true;
}

}  // namespace

DspContents ReadDspFile(const std::string& bytes, const DspLayout& layout) {
    DspContents out;
    Cursor file(bytes, 0, bytes.size());
    const bool e2e = layout.pruneType >= 3 && layout.pruneType <= 5;
    if (layout.pruneType != 3) {
        out.hasKeywordSection = true;
        uint32_t announced = 0;
        if (e2e) {
            announced = file.Get<uint32_t>();
            out.announcedE2ESize = file.Get<uint32_t>();
        }
        out.dnnLen = file.Get<uint32_t>();
        out.decLen = file.Get<uint32_t>();
        if (e2e && announced != out.dnnLen + out.decLen + 12) {
            throw std::runtime_error("section header announces the wrong size");
        }
        // ReadNetwork throws unless it used its window up, so network.Pos() is where the decoder
        // part begins.
        Cursor network(bytes, file.Pos(), file.Pos() + out.dnnLen);
        ReadNetwork(network, layout, out);
        Cursor decoder(bytes, network.Pos(), network.Pos() + out.decLen);
        ReadDecoder(decoder, layout, out);
        if (decoder.Left() != 0) {
            throw std::runtime_error("decoder part is longer than its content");
        }
        Cursor tag(bytes, decoder.Pos(), bytes.size());
        tag.Tag();
        // file still stands right after the two length words; this moves it past both parts and
        // their tag, or ReadE2E would start inside the network part.
        file.Skip(tag.Pos() - file.Pos());
    }
    if (e2e) {
        ReadE2E(file, layout, out);
    }
    if (file.Left() != 0) {
        throw std::runtime_error(std::to_string(file.Left()) + " bytes after the last <QX>");
    }
    return out;
}

}  // namespace TestKit
