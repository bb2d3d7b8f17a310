// Digests as lower-case hexadecimal text (OpenSSL EVP) and base64 encodings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lf {

std::string sha256_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

// A digest fed piece by piece, for files streamed through a buffer.
class Digest {
 public:
  enum class Algorithm { Sha256, Sha512 };
  explicit Digest(Algorithm algorithm);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void update(std::string_view bytes);
  void update(const void* data, size_t size);
  // The digest of everything fed so far, as hex; the object is spent after.
  std::string finish_hex();
  // The raw digest bytes; the object is spent after.
  std::string finish_bytes();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet without padding.
std::string base64url_encode(std::string_view bytes);

std::string hex_encode(std::string_view bytes);

}  // namespace lf
