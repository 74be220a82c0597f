/*
 * Maps a weights file read-only and turns its JSON header into a table of tensors that point
 * straight into the mapping, so no weights are copied. open reads the 8-byte header length, then
 * the header, then each entry, and one bad entry fails the whole file. The destructor unmaps the
 * bytes, so a tensor's data pointer must not outlive the SafetensorsFile it came from.
 */
#include "judge/safetensors_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <nlohmann/json.hpp>

namespace quorvel::judge {

namespace {

constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{100} << 20;
constexpr std::size_t kMaxDimensions = 8;

// The second value is the width of one element in bytes, which open multiplies by the element
// count to check a tensor's byte range.
std::optional<std::pair<SafetensorsDtype, std::size_t>> dtype_of(const std::string& name) {
  if (name == "F32") return std::pair{SafetensorsDtype::F32, std::size_t{4}};
  if (name == "F16") return std::pair{SafetensorsDtype::F16, std::size_t{2}};
  if (name == "BF16") return std::pair{SafetensorsDtype::BF16, std::size_t{2}};
  return std::nullopt;
}

}  // namespace

// An empty shape is a scalar and counts as 1; a zero dimension makes the count 0.
std::int64_t SafetensorsTensor::elements() const {
  std::int64_t count = 1;
  for (auto dimension : shape) count *= dimension;
  return count;
}

SafetensorsFile::~SafetensorsFile() {
  if (map_ != nullptr) ::munmap(map_, map_size_);
}

core::Result<std::unique_ptr<SafetensorsFile>, std::string> SafetensorsFile::open(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail("cannot open " + name + ": " + std::strerror(errno));
  struct stat info {};
  // At least 8 bytes are required so that the length prefix can be read and the later map_size_ -
  // 8 cannot wrap around.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 8) {
    ::close(fd);
    return core::fail(name + " is not a safetensors file");
  }
  std::unique_ptr<SafetensorsFile> file(new SafetensorsFile());
  file->map_size_ = static_cast<std::size_t>(info.st_size);
  void* map = ::mmap(nullptr, file->map_size_, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  // map_ is still null on this return, so the destructor does not try to unmap MAP_FAILED. Closing
  // the descriptor first is fine, as a mapping outlives it.
  if (map == MAP_FAILED) return core::fail("cannot map " + name + ": " + std::strerror(errno));
  file->map_ = map;
  const auto* bytes = static_cast<const unsigned char*>(map);

  std::uint64_t header_size = 0;
  // The length is little-endian, so the loop starts at the highest byte: 10 01 followed by six
  // zero bytes gives 0x0110, or 272.
  for (int i = 7; i >= 0; --i) header_size = (header_size << 8) | bytes[i];
  if (header_size > kMaxHeaderBytes || header_size > file->map_size_ - 8) {
    return core::fail(name + " has a header larger than the file");
  }
  // With exceptions turned off, a syntax error yields a discarded value, which the is_object test
  // below rejects.
  auto header = nlohmann::json::parse(reinterpret_cast<const char*>(bytes + 8),
                                      reinterpret_cast<const char*>(bytes + 8 + header_size), nullptr, false);
  if (!header.is_object()) return core::fail(name + " has no valid JSON header");
  const unsigned char* data = bytes + 8 + header_size;
  const std::size_t data_size = file->map_size_ - 8 - header_size;

  for (const auto& [tensor_name, entry] : header.items()) {
    // This reserved key holds free-form text about the file, not a tensor.
    if (tensor_name == "__metadata__") continue;
    auto bad = [&](const std::string& why) { return core::fail(name + ": tensor " + tensor_name + " " + why); };
    if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string() || !entry.contains("shape") ||
        !entry["shape"].is_array() || !entry.contains("data_offsets") || !entry["data_offsets"].is_array() ||
        entry["data_offsets"].size() != 2) {
      return bad("has a malformed entry");
    }
    auto dtype = dtype_of(entry["dtype"].get<std::string>());
    if (!dtype) return bad("has the unsupported dtype " + entry["dtype"].get<std::string>());
    SafetensorsTensor tensor{.dtype = dtype->first};
    if (entry["shape"].size() > kMaxDimensions) return bad("has too many dimensions");
    std::uint64_t elements = 1;
    for (const auto& dimension : entry["shape"]) {
      if (!dimension.is_number_unsigned() || dimension.get<std::uint64_t>() > (std::uint64_t{1} << 40)) {
        return bad("has an invalid shape");
      }
      tensor.shape.push_back(dimension.get<std::int64_t>());
      elements *= dimension.get<std::uint64_t>();
      if (elements > (std::uint64_t{1} << 40)) return bad("has an invalid shape");
    }
    const auto& offsets = entry["data_offsets"];
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) return bad("has invalid offsets");
    auto begin = offsets[0].get<std::uint64_t>();
    auto end = offsets[1].get<std::uint64_t>();
    // begin > end is tested first so that the subtraction cannot wrap. Offsets count from the end
    // of the header; an F16 tensor of shape [2, 3] must span exactly 6 * 2 = 12 bytes.
    if (begin > end || end > data_size || end - begin != elements * dtype->second) {
      return bad("has a byte range that does not fit its shape or the file");
    }
    tensor.data = data + begin;
    tensor.bytes = static_cast<std::size_t>(end - begin);
    file->tensors_.emplace(tensor_name, std::move(tensor));
  }
  return file;
}

const SafetensorsTensor* SafetensorsFile::find(const std::string& name) const {
  // The result points into the table, which does not change after open, so it stays valid as long
  // as this object.
  auto it = tensors_.find(name);
  return it == tensors_.end() ? nullptr : &it->second;
}

}  // namespace quorvel::judge
