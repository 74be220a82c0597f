// SHA-256 digests written as text, for keys that must be stable across runs
// and machines: the judge chunk digest and the judge answer cache key.
//
//   sha256_hex("abc");  // "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <string>
#include <string_view>

namespace quorvel::core {

// The digest of `bytes` as 64 lower-case hexadecimal characters, most
// significant nibble first.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel::core
