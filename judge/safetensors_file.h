// A safetensors weights file, memory-mapped and checked: every tensor's dtype,
// shape and byte range agree and lie inside the file.
//
//   auto file = SafetensorsFile::open(path);
//   if (!file) return fail(file.error());
//   const SafetensorsTensor* embed = (*file)->find("model.embed_tokens.weight");
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvel::judge {

enum class SafetensorsDtype : std::uint8_t { F32, F16, BF16 };

struct SafetensorsTensor {
  SafetensorsDtype dtype = SafetensorsDtype::F32;
  std::vector<std::int64_t> shape;  // outermost first, as written
  const unsigned char* data = nullptr;
  std::size_t bytes = 0;
  std::int64_t elements() const;
};

class SafetensorsFile {
 public:
  static core::Result<std::unique_ptr<SafetensorsFile>, std::string> open(const std::filesystem::path& path);
  ~SafetensorsFile();
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;

  const SafetensorsTensor* find(const std::string& name) const;
  const std::map<std::string, SafetensorsTensor>& tensors() const { return tensors_; }

 private:
  SafetensorsFile() = default;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::map<std::string, SafetensorsTensor> tensors_;
};

}  // namespace quorvel::judge
