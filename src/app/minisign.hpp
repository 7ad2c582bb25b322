// Signatures in the minisign format: Ed25519 keys with an 8-byte key id, signatures over the
// BLAKE2b-512 hash of the file ("ED"), and a signed trusted comment. Files made here read in
// the minisign tool and the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quellmark::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  KeyId id{};
  std::array<std::uint8_t, 64> key{};  // seed and public key, as libsodium keeps them
};

// A public key from its file's text ("untrusted comment: ..." then the Base64 line) or
// from the Base64 line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The public key file's text.
std::string public_key_file(const PublicKey& key);

// A signature file whose form, key id and trusted comment hold: what it says is known
// before the file it signs is fetched.
struct Signature {
  std::array<std::uint8_t, 64> signature{};  // over the file's BLAKE2b-512 hash
  std::string trusted_comment;
};
// Reads a signature file's text: only the hashed form is taken, the key id must be the
// key's, and the trusted comment's signature must hold.
Result<Signature> read_signature(const PublicKey& key, std::string_view signature_file);

// The BLAKE2b-512 hash that the hashed form signs, fed in pieces.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(std::string_view piece);
  std::array<std::uint8_t, 64> digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `signature` signs the file whose hash is `digest`.
Status verify_digest(const PublicKey& key, const Signature& signature,
                     const std::array<std::uint8_t, 64>& digest);

// Checks a signature file's text against `message` (read_signature, then the file's hash).
// The trusted comment on success.
Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view message);

// A new key pair; the secret key file is encrypted with `password` (scrypt, as minisign
// does) unless it is none.
struct KeyFiles {
  PublicKey public_key;
  std::string public_file;
  std::string secret_file;
};
KeyFiles generate_key_pair(const std::optional<std::string>& password);

// Reads a secret key file (encrypted ones need the password); fails on a wrong password.
Result<SecretKey> parse_secret_key(std::string_view text, const std::optional<std::string>& password);

// A signature file's text over `message`, in the hashed form.
std::string sign(const SecretKey& key, std::string_view message, std::string_view trusted_comment,
                 std::string_view untrusted_comment = "signature from minisign secret key");

}  // namespace quellmark::minisign
