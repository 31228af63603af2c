// Test fixture support: builds little-endian resource-block files in memory and opens them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pushscan::testing {

// The file's bytes, written field by field. Positions 0 to 15 are kept for
// directory pointers (a lookup for type t reads its pointer at byte t).
class ResourceFile {
 public:
  struct Entry {
    std::int32_t type;
    std::int32_t id;
    std::int32_t blockOffset;
  };

  ResourceFile() : bytes_(16, 0) {}

  // Writes value little-endian at position, growing the file as needed.
  ResourceFile& Int32At(std::size_t position, std::int32_t value) {
    if (bytes_.size() < position + 4) bytes_.resize(position + 4, 0);
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_[position + i] = static_cast<unsigned char>(bits >> (8 * i));
    return *this;
  }

  // Appends a block with its length field and returns its offset.
  std::int32_t AddBlock(const std::string& data) {
    return AddBlockWithLength(static_cast<std::int32_t>(data.size()), data);
  }
  std::int32_t AddBlockWithLength(std::int32_t length, const std::string& data) {
    const auto offset = static_cast<std::int32_t>(bytes_.size());
    Int32At(bytes_.size(), length);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return offset;
  }

  // Appends a directory (count defaults to the entries given) and points the
  // pointer at pointerPosition to it; returns the directory's offset.
  std::int32_t AddDirectory(std::size_t pointerPosition, const std::vector<Entry>& entries) {
    return AddDirectoryWithCount(pointerPosition, static_cast<std::int32_t>(entries.size()),
                                 entries);
  }
  std::int32_t AddDirectoryWithCount(std::size_t pointerPosition, std::int32_t count,
                                     const std::vector<Entry>& entries) {
    const auto offset = static_cast<std::int32_t>(bytes_.size());
    Int32At(bytes_.size(), count);
    for (const Entry& e : entries) {
      Int32At(bytes_.size(), e.type);
      Int32At(bytes_.size(), e.id);
      Int32At(bytes_.size(), e.blockOffset);
    }
    Int32At(pointerPosition, offset);
    return offset;
  }

  void Truncate(std::size_t size) { bytes_.resize(size); }
  std::size_t Size() const { return bytes_.size(); }

  // A real temporary file holding the bytes, positioned at its start.
  std::FILE* Open() const {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return nullptr;
    std::fwrite(bytes_.data(), 1, bytes_.size(), stream);
    std::rewind(stream);
    return stream;
  }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace pushscan::testing
