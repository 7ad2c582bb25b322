/*
 * Reads and writes minisign public keys, secret keys and signature files with libsodium. Each key
 * or signature is a Base64 line whose bytes begin with a two-letter algorithm tag and the 8-byte
 * key id. read_signature checks a signature file's form, key id and trusted comment before any
 * message is hashed; Prehash then hashes the message and verify_digest checks the signature over
 * that hash, and verify strings these together. Secret key files hold a block of id, key and
 * checksum that a scrypt stream encrypts; generate_key_pair builds it and parse_secret_key
 * reverses it, using the checksum to tell a wrong password.
 */
#include "app/minisign.hpp"

#include "app/base64.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace quellmark::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSaltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// The part of a secret key file that the password encrypts: key id, key, checksum.
constexpr std::size_t kKeynumBytes = 8 + 64 + 32;
// Layout: "Ed", then "Sc" or two zero bytes, then "B2", the 32-byte salt, opslimit and memlimit as
// little-endian 64-bit numbers, then the 104-byte block, 158 bytes in all.
constexpr std::size_t kSecretBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8 + kKeynumBytes;

// sodium_init only fails without a source of randomness; key generation then aborts
// inside libsodium, so its answer needs no keeping.
void ensure_sodium() {
  // A function-local static is initialized once even when several threads arrive first.
  static const int once = sodium_init();
  (void)once;
}

const std::uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The file's lines without their line ends (minisign drops CR and LF only) and without
// the empty lines that end it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // With no newline left, substr takes the rest, so a last line without a line end is kept.
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

template <std::size_t N>
std::string_view text_of(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

// What the global signature signs: the file's signature followed by the trusted comment.
std::string global_part(std::string_view signature, std::string_view trusted_comment) {
  return std::string(signature) + std::string(trusted_comment);
}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Byte 0 is the least significant: bytes 01 00 00 00 00 00 00 00 load as 1.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string key_id_hex(const KeyId& id) {
  char buf[17];
  // The id is printed as a little-endian number in 16 uppercase hex digits, so bytes 01 then seven
  // zeros print as 0000000000000001.
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(load_le64(id.data())));
  return buf;
}

// BLAKE2b-256 over the algorithm, key id and key: tells a wrong password from a right one.
std::array<std::uint8_t, 32> secret_checksum(const std::uint8_t* sig_alg, const KeyId& id,
                                             const std::array<std::uint8_t, 64>& key) {
  std::array<std::uint8_t, 32> chk{};
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, chk.size());
  // Only the two signature algorithm bytes are hashed, not the kdf or checksum tags.
  crypto_generichash_update(&st, sig_alg, 2);
  crypto_generichash_update(&st, id.data(), id.size());
  crypto_generichash_update(&st, key.data(), key.size());
  crypto_generichash_final(&st, chk.data(), chk.size());
  return chk;
}

// XORs the encrypted part with the scrypt stream of the password (both ways).
bool apply_password(std::uint8_t* keynum, const std::string& password, const std::uint8_t* salt,
                    std::uint64_t opslimit, std::uint64_t memlimit) {
  std::array<std::uint8_t, kKeynumBytes> stream{};
  // Derives exactly one stream byte per byte of the 104-byte block, from the password, the salt
  // and the given limits.
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(), salt,
                                         opslimit, static_cast<std::size_t>(memlimit)) != 0) {
    return false;
  }
  // XOR is its own inverse, so the same call encrypts in generate_key_pair and decrypts in
  // parse_secret_key.
  for (std::size_t i = 0; i < kKeynumBytes; ++i) keynum[i] ^= stream[i];
  // The stream would decrypt the key, so it is wiped before it leaves scope.
  sodium_memzero(stream.data(), stream.size());
  return true;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // The comment line is dropped only when exactly two lines remain, so a bare Base64 line is taken
  // as well.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return Error{"The public key is not in the minisign format."};
  auto raw = base64_decode(lines[0]);
  // 42 bytes: the "Ed" tag, the 8-byte id and the 32-byte key.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0)
    return Error{"The public key is not an Ed25519 minisign key."};
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::string public_key_file(const PublicKey& key) {
  std::string raw = "Ed";
  raw += text_of(key.id);
  raw += text_of(key.key);
  return std::string(kUntrusted) + "minisign public key " + key_id_hex(key.id) + "\n" + base64_encode(raw) +
         "\n";
}

Result<Signature> read_signature(const PublicKey& key, std::string_view signature_file) {
  ensure_sodium();
  auto lines = lines_of(signature_file);
  // Four lines: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Error{"The signature is not in the minisign format."};
  auto sig = base64_decode(lines[1]);
  // 74 bytes: tag, 8-byte key id, 64-byte signature.
  if (!sig || sig->size() != 2 + 8 + 64) return Error{"The signature is not in the minisign format."};
  // The legacy form signs the file itself; only the hashed form is accepted.
  if (sig->compare(0, 2, "ED") != 0) return Error{"The signature is not of the hashed kind."};
  // The raw id bytes are compared before any signature is checked.
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0)
    return Error{"The signature was made with another key."};

  // The trusted comment is signed together with the signature.
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return Error{"The signature is not in the minisign format."};
  // substr(10) skips the tag and id, leaving the 64-byte signature; the comment text follows it
  // with no separator.
  const std::string signed_part = global_part(sig->substr(10), trusted);
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_part), signed_part.size(),
                                  key.key.data()) != 0)
    return Error{"The trusted comment does not match its signature."};
  Signature out;
  std::memcpy(out.signature.data(), sig->data() + 10, out.signature.size());
  out.trusted_comment = std::string(trusted);
  return out;
}

// What the hashed form signs: the BLAKE2b-512 hash of the file.
struct Prehash::State {
  crypto_generichash_state st;
};

Prehash::Prehash() : state_(std::make_unique<State>()) {
  ensure_sodium();
  // The largest output size gives the 64 bytes that digest asserts.
  crypto_generichash_init(&state_->st, nullptr, 0, crypto_generichash_BYTES_MAX);
}

Prehash::~Prehash() = default;

void Prehash::update(std::string_view piece) {
  crypto_generichash_update(&state_->st, bytes_of(piece), piece.size());
}

std::array<std::uint8_t, 64> Prehash::digest() {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  std::array<std::uint8_t, 64> hash{};
  // Finalizing ends the hash, so each Prehash serves one digest.
  crypto_generichash_final(&state_->st, hash.data(), hash.size());
  return hash;
}

Status verify_digest(const PublicKey& key, const Signature& signature,
                     const std::array<std::uint8_t, 64>& digest) {
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) !=
      0)
    return Error{"The signature does not match the file."};
  return {};
}

Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view message) {
  auto signature = read_signature(key, signature_file);
  if (!signature) return std::move(signature).take_error();
  Prehash hash;
  // The whole message goes in one piece here; other callers can feed a large file to Prehash in
  // parts.
  hash.update(message);
  if (auto checked = verify_digest(key, *signature, hash.digest()); !checked)
    return std::move(checked).take_error();
  // The trusted comment comes back only after both the comment's and the file's signatures held.
  return std::move(signature->trusted_comment);
}

KeyFiles generate_key_pair(const std::optional<std::string>& password) {
  ensure_sodium();
  SecretKey secret;
  PublicKey pub;
  // The key id is random bytes, not derived from the key.
  randombytes_buf(secret.id.data(), secret.id.size());
  crypto_sign_keypair(pub.key.data(), secret.key.data());
  pub.id = secret.id;

  std::array<std::uint8_t, kSecretBytes> raw{};
  std::uint8_t* p = raw.data();
  std::memcpy(p, "Ed", 2);
  // The literal "\0\0" supplies the two zero bytes that mark an unencrypted key in place of "Sc".
  std::memcpy(p + 2, password ? "Sc" : "\0\0", 2);
  std::memcpy(p + 4, "B2", 2);
  std::uint8_t* salt = p + 6;
  randombytes_buf(salt, kSaltBytes);
  // Interactive limits: the minisign tool reads whatever limits the file names.
  const std::uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE;
  const std::uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE;
  // An unencrypted file records zero limits.
  store_le64(salt + kSaltBytes, password ? ops : 0);
  store_le64(salt + kSaltBytes + 8, password ? mem : 0);
  std::uint8_t* keynum = salt + kSaltBytes + 16;
  std::memcpy(keynum, secret.id.data(), 8);
  std::memcpy(keynum + 8, secret.key.data(), 64);
  // The checksum is taken over the plain id and key before encryption, so parse_secret_key can
  // compare it after decrypting.
  const auto chk = secret_checksum(p, secret.id, secret.key);
  std::memcpy(keynum + 72, chk.data(), chk.size());
  if (password) apply_password(keynum, *password, salt, ops, mem);

  KeyFiles files;
  files.public_key = pub;
  files.public_file = public_key_file(pub);
  files.secret_file = std::string(kUntrusted) +
                      (password ? "minisign encrypted secret key" : "minisign secret key") + "\n" +
                      base64_encode(text_of(raw)) + "\n";
  // The plain key has already been Base64-encoded into the file text, so the buffers are wiped
  // before returning.
  sodium_memzero(raw.data(), raw.size());
  sodium_memzero(secret.key.data(), secret.key.size());
  return files;
}

Result<SecretKey> parse_secret_key(std::string_view text, const std::optional<std::string>& password) {
  ensure_sodium();
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return Error{"The secret key is not in the minisign format."};
  auto raw = base64_decode(lines[1]);
  // The length must be 158, with "Ed" at offset 0 and "B2" at offset 4.
  if (!raw || raw->size() != kSecretBytes || raw->compare(0, 2, "Ed") != 0 || raw->compare(4, 2, "B2") != 0)
    return Error{"The secret key is not in the minisign format."};
  auto* p = reinterpret_cast<std::uint8_t*>(raw->data());
  const std::uint8_t* salt = p + 6;
  std::uint8_t* keynum = p + 6 + kSaltBytes + 16;
  // Only "Sc" means encrypted; a kdf tag that is neither "Sc" nor two zero bytes is refused.
  const bool encrypted = raw->compare(2, 2, "Sc") == 0;
  if (!encrypted && raw->compare(2, 2, std::string_view("\0\0", 2)) != 0)
    return Error{"The secret key is protected in an unknown way."};
  if (encrypted) {
    if (!password) return Error{"The secret key needs its password."};
    // The limits come from the file itself, so keys made with other limits still open.
    if (!apply_password(keynum, *password, salt, load_le64(salt + kSaltBytes),
                        load_le64(salt + kSaltBytes + 8)))
      return Error{"The secret key's password could not be applied."};
  }
  SecretKey key;
  std::memcpy(key.id.data(), keynum, 8);
  std::memcpy(key.key.data(), keynum + 8, 64);
  const auto chk = secret_checksum(p, key.id, key.key);
  // sodium_memcmp compares in constant time.
  const bool right = sodium_memcmp(chk.data(), keynum + 72, chk.size()) == 0;
  // Wiped on both outcomes, before the check's answer is returned.
  sodium_memzero(raw->data(), raw->size());
  // With encryption a mismatch means the decrypted bytes are wrong, which the message reads as a
  // wrong password; without it only damaged bytes explain it.
  if (!right) return Error{encrypted ? "Wrong password for the secret key." : "The secret key is damaged."};
  return key;
}

std::string sign(const SecretKey& key, std::string_view message, std::string_view trusted_comment,
                 std::string_view untrusted_comment) {
  ensure_sodium();
  Prehash prehash;
  prehash.update(message);
  const auto hash = prehash.digest();
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  // The 64-byte hash is signed instead of the message, which is what the "ED" tag announces.
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.key.data());

  std::string sig = "ED";
  sig += text_of(key.id);
  sig += text_of(signature);
  // The global signature covers the raw signature bytes followed by the trusted comment, the same
  // bytes read_signature rebuilds.
  const std::string signed_part = global_part(text_of(signature), trusted_comment);
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, bytes_of(signed_part), signed_part.size(), key.key.data());
  return std::string(kUntrusted) + std::string(untrusted_comment) + "\n" + base64_encode(sig) + "\n" +
         std::string(kTrusted) + std::string(trusted_comment) + "\n" + base64_encode(text_of(global)) + "\n";
}

}  // namespace quellmark::minisign
