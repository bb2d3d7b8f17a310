/*
 * Hashes bytes with OpenSSL and turns the raw result into hex or base64 text. A Digest holds one
 * OpenSSL context: the constructor starts it, update feeds it any number of pieces in order, and a
 * finish call ends it, so all input has to come before the finish. The one-shot helpers run that
 * sequence over a single buffer. Both base64 forms share one encoder and differ only in alphabet
 * and padding.
 */
#include "lf/base/digest.h"

#include <openssl/evp.h>

namespace lf {

struct Digest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

// Fetched once: OpenSSL 3 looks an algorithm given as EVP_sha512() up
// again on every init, which costs more than the digest of a small file.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : fallback;
}

// The statics are set on the first call, once even when several threads arrive together, and later
// digests reuse them.
const EVP_MD* message_digest(Digest::Algorithm algorithm) {
  static const EVP_MD* const SHA256 = fetched("SHA256", EVP_sha256());
  static const EVP_MD* const SHA512 = fetched("SHA512", EVP_sha512());
  return algorithm == Digest::Algorithm::Sha256 ? SHA256 : SHA512;
}

}  // namespace

Digest::Digest(Algorithm algorithm) : context_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(context_->ctx, message_digest(algorithm), nullptr);
}
// The destructor and the moves are defaulted here, after Context's definition, because destroying
// a Context needs the complete type.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, size_t size) { EVP_DigestUpdate(context_->ctx, data, size); }
void Digest::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Digest::finish_bytes() {
  // Room for the longest digest; `length` tells how much was written, 32 bytes for SHA-256 and 64
  // for SHA-512.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Digest::finish_hex() { return hex_encode(finish_bytes()); }

std::string sha256_hex(std::string_view bytes) {
  Digest digest(Digest::Algorithm::Sha256);
  digest.update(bytes);
  return digest.finish_hex();
}

std::string sha512_hex(std::string_view bytes) {
  Digest digest(Digest::Algorithm::Sha512);
  digest.update(bytes);
  return digest.finish_hex();
}

std::string hex_encode(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0x0f];
  }
  return out;
}

namespace {

std::string encode64(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over its
  // neighbours in `n`.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(n >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left over gives two characters, two give three. "f" is 0x66, so n = 0x660000 and
    // its top digits are 25 and 32: "Zg", padded to "Zg==".
    uint32_t n = at(i) << 16;
    if (rest == 2) n |= at(i + 1) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string base64url_encode(std::string_view bytes) {
  return encode64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

}  // namespace lf
