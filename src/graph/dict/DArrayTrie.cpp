#include "graph/dict/DArrayTrie.h"

#include <algorithm>
#include <utility>

#include "graph/dict/DArrayTrieBuilder.h"
#include "graph/dict/SamBuilder.h"
#include "support/FileUtil.h"
#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "DArrayTrie";
constexpr int kFailed = -1;
constexpr size_t kBlockSize = DArrayCell::kBlockSize;
constexpr size_t kMaxCells = size_t{1} << 29;  // no offset reaches further

bool ReadCells(std::istream& file, DArrayCell* cells, size_t count) {
    const auto bytes = static_cast<std::streamsize>(count * sizeof(DArrayCell));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(cells), bytes));
}

}  // namespace

int DArrayTrie::Build(const std::vector<std::string>& keys, const std::vector<int>& values) {
    if (keys.empty()) {
        LOGE("keys num is zero!");
        return kFailed;
    }
    if (values.size() < keys.size()) {
        LOGE("keys or values is nullptr!");
        return kFailed;
    }

    SamBuilder sam;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (sam.Insert(keys[i], values[i]) != SamBuilder::OK) {
            return kFailed;
        }
    }
    sam.Finish();
    mCells = DArrayTrieBuilder::Build(sam);
    return 0;
}

int DArrayTrie::Open(const std::string& path) {
    const size_t count = FileUtil::GetFileSize(path.c_str()) / sizeof(DArrayCell);
    if (count == 0 || count % kBlockSize != 0 || count >= kMaxCells) {
        return kFailed;
    }

    // The first block tells a file of another kind before all of it is loaded.
    std::ifstream file = FileUtil::OpenForReading(path);
    std::vector<DArrayCell> cells(kBlockSize);
    if (!ReadCells(file, cells.data(), kBlockSize) || !CheckCells(count, cells)) {
        return kFailed;
    }
    cells.resize(count);
    if (!ReadCells(file, cells.data() + kBlockSize, count - kBlockSize)) {
        return kFailed;
    }
    mCells = std::move(cells);
    return 0;
}

int DArrayTrie::Save(const std::string& path) const {
    const std::string_view bytes(reinterpret_cast<const char*>(mCells.data()),
                                 mCells.size() * sizeof(DArrayCell));
    return !mCells.empty() && FileUtil::ReplaceFile(path, bytes) ? 0 : kFailed;
}

void DArrayTrie::Clear() {
    mCells = std::vector<DArrayCell>();
}

int DArrayTrie::Search(std::string_view key) const {
    if (mCells.empty()) {
        LOGE("the array is empty");
        return kNotFound;
    }

    uint32_t id = 0;
    for (const uint8_t byte : key) {
        id ^= mCells[id].GetOffset() ^ byte;
        if (id >= mCells.size() || !mCells[id].HasLabel(byte)) {
            return kNotFound;
        }
    }
    const uint32_t valueId = id ^ mCells[id].GetOffset();
    return mCells[id].HasLeaf() && valueId < mCells.size() ? mCells[valueId].GetValue() : kNotFound;
}

bool DArrayTrie::CheckCells(size_t count, const std::vector<DArrayCell>& firstBlock) {
    const DArrayCell root = firstBlock[0];
    if (!root.HasLabel(0) || root.HasLeaf() || root.GetOffset() == 0 || root.GetOffset() >= 2 * kBlockSize) {
        return false;
    }
    return std::all_of(firstBlock.begin() + 1, firstBlock.end(),
                       [count](DArrayCell cell) { return cell.IsValue() || cell.GetOffset() < count; });
}

}  // namespace AudioEngine::Speech::Utils
