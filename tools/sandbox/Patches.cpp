/*
 * Keeps an RSA key on disk, signs folders of scripts with it, and stores the configuration that
 * offers the result for download. Publishing runs as a chain in which each step uses the one
 * before: digests of the scripts, the signature over those digests, the zip holding both, and last
 * the configuration naming the zip. The state directory holds the key and the archives, while
 * configurations live in the state database. Failures come back as an absent or false result with
 * the reason in the caller's error string, which must not be null.
 */
#include "tools/sandbox/Patches.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"
#include "os/storage/Zip.h"
#include "tools/sandbox/Sandbox.h"

namespace fs = std::filesystem;

namespace sandbox {

namespace {

using PatchKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

fs::path keyFile(const fs::path& stateDir) { return stateDir / "patch-key.pem"; }

// Reads the stored key pair, or makes and stores one when no key text can be read. A new key is
// returned only after it has been written, so later signatures match a public half already handed
// out. Text that doesn't parse gives a null key and is left in place, since replacing it would
// change the public half.
PatchKey loadKey(const fs::path& stateDir, std::string* error) {
  auto pem = os::AppHome::readFile(keyFile(stateDir));
  if (!pem) {
    EVP_PKEY* made = EVP_RSA_gen(2048);
    if (!made) {
      *error = "cannot make the patch key";
      return PatchKey(nullptr, EVP_PKEY_free);
    }
    PatchKey key(made, EVP_PKEY_free);
    BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      *error = "cannot write the patch key";
      return PatchKey(nullptr, EVP_PKEY_free);
    }
    char* data = nullptr;
    long n = BIO_get_mem_data(out.get(), &data);
    // The memory BIO still owns these bytes, so they are copied into a string before it goes out
    // of scope. Mode 0600 keeps the private key to its owner.
    if (!writeFileAtomically(keyFile(stateDir), std::string(data, static_cast<std::size_t>(n)), 0600)) {
      *error = "cannot write " + keyFile(stateDir).string();
      return PatchKey(nullptr, EVP_PKEY_free);
    }
    return key;
  }
  BioPtr in(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), BIO_free);
  PatchKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!key) *error = "cannot read the patch key " + keyFile(stateDir).string();
  return key;
}

// The private-key transform of `input` with the padding (PKCS#1 type 1, or none for a built block).
std::optional<std::string> privateTransform(EVP_PKEY* key, int padding, const std::string& input) {
  CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  // With a null output, the sign call only reports the buffer size needed. No digest is set on the
  // context, so the input is transformed as given, without a hash identifier around it. Unpadded
  // input must be exactly as long as the key, 256 bytes for 2048 bits.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, in, input.size()) <= 0) {
    return std::nullopt;
  }
  std::string out(length, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, input.size()) <= 0) {
    return std::nullopt;
  }
  // The first length was an upper bound; the second call sets the number of bytes written.
  out.resize(length);
  return out;
}

// A block of encryption padding (type 2) around the text: what a careless signer might produce, and
// what a check that only looks for the zero separator would take for a signature.
std::string typeTwoBlock(std::size_t size, const std::string& text) {
  std::string block(size, '\0');
  block[1] = '\x02';
  // Three bytes are taken by the leading 0, the 2 and the separator, so the text may be at most
  // size - 3 bytes. For 256 bytes and a 32-character MD5 text the filler is 221 bytes at offsets 2
  // to 222, the separator stays 0 at 223, and the text starts at 224.
  std::size_t fill = size - 3 - text.size();
  for (std::size_t i = 0; i < fill; ++i) {
    // Filler bytes must be nonzero, or the first one that was 0 would be read as the separator.
    unsigned char b = 0;
    while (b == 0) RAND_bytes(&b, 1);
    block[2 + i] = static_cast<char>(b);
  }
  block.replace(size - text.size(), text.size(), text);
  return block;
}

}  // namespace

fs::path filesDir(const fs::path& stateDir) { return stateDir / "files"; }

std::optional<fs::path> servedFile(const fs::path& stateDir, const std::string& name) {
  // Without a slash in the permitted characters a name cannot reach another folder, but the two
  // dot names would pass that test and are refused separately. Whether the file exists is not
  // checked here.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos) {
    return std::nullopt;
  }
  return filesDir(stateDir) / name;
}

bool setConfig(SandboxState& state, const std::string& majorKey, std::int64_t version, os::Value data,
               std::string* error) {
  if (majorKey.empty()) {
    *error = "the major key is empty";
    return false;
  }
  if (!data.is_object()) {
    *error = "the configuration must be a JSON object";
    return false;
  }
  if (version <= 0) {
    *error = "the version must be a whole number above 0";
    return false;
  }
  // Overwrites any version the caller put in the object, so the JSON text and the version column
  // agree.
  data["version"] = version;
  auto lock = state.lock();
  // A major key has one row, which a later call replaces whatever its version, even with a lower
  // one.
  auto s = state.database().prepare(
      "INSERT INTO config (major_key, version, data) VALUES (?, ?, ?) "
      "ON CONFLICT(major_key) DO UPDATE SET version = excluded.version, data = excluded.data");
  if (!s || !s->bind(1, majorKey) || !s->bind(2, version) || !s->bind(3, os::jsonText(data)) || !s->execute()) {
    *error = "cannot store the configuration";
    return false;
  }
  return true;
}

std::optional<ConfigEntry> configEntry(SandboxState& state, const std::string& majorKey) {
  for (auto& entry : state.configEntries()) {
    if (entry.majorKey == majorKey) return entry;
  }
  return std::nullopt;
}

// Goes through the same loading as publishing, so asking for the public half first also fixes the
// key later patches are signed with.
std::optional<std::string> ensurePatchKey(const fs::path& stateDir, std::string* error) {
  auto key = loadKey(stateDir, error);
  if (!key) return std::nullopt;
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) {
    *error = "cannot write the patch key's public half";
    return std::nullopt;
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::optional<PublishedPatch> publishPatch(const fs::path& stateDir, SandboxState& state, const fs::path& folder,
                                           PatchSigning signing, std::int64_t version, const std::string& baseURL,
                                           std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / "main.js", ec)) {
    *error = "the patch folder " + folder.string() + " has no main.js";
    return std::nullopt;
  }
  auto key = loadKey(stateDir, error);
  if (!key) return std::nullopt;
  os::Value keyMap = os::Value::object();
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Matching on the extension also leaves out the KEY and sign files of an earlier publication,
    // so publishing a folder again does not list them.
    if (!it->is_regular_file() || it->path().extension() != ".js") continue;
    auto digest = os::security::digestFile(os::security::DigestAlgorithm::MD5, it->path());
    if (!digest) {
      *error = "cannot read " + it->path().string();
      return std::nullopt;
    }
    keyMap[it->path().filename().string()] = os::security::hexEncode(*digest);
  }
  // A walking error ends the loop just as the last entry does; this check keeps a partial list
  // from being signed.
  if (ec) {
    *error = "cannot walk " + folder.string() + ": " + ec.message();
    return std::nullopt;
  }
  std::string keyText = os::jsonText(keyMap);
  // The patch's own files, in the developer's folder: public parts of a patch any phone downloads.
  if (!writeFileAtomically(folder / "KEY", keyText, 0644)) {
    *error = "cannot write " + (folder / "KEY").string();
    return std::nullopt;
  }
  // Hashes the very string written to KEY, because the signature covers this 32-character hex text
  // and not the scripts directly.
  std::string keyMd5 = os::security::md5Hex(keyText);
  // An earlier signature goes first, so an unsigned publication does not carry it into the zip.
  fs::remove(folder / "sign", ec);
  if (signing != PatchSigning::Unsigned) {
    auto sign = signing == PatchSigning::Signed
                    ? privateTransform(key.get(), RSA_PKCS1_PADDING, keyMd5)
                    : privateTransform(key.get(), RSA_NO_PADDING,
                                       typeTwoBlock(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())), keyMd5));
    if (!sign || !writeFileAtomically(folder / "sign", *sign, 0644)) {
      *error = "cannot sign the patch";
      return std::nullopt;
    }
  }
  // With version 7 on offer the next is 8; with nothing on offer it is 1.
  if (version <= 0) {
    auto offered = configEntry(state, kHotPatchMajorKey);
    version = (offered ? offered->version : 0) + 1;
  }
  PublishedPatch patch;
  patch.version = version;
  patch.archive = filesDir(stateDir) / ("patch-" + std::to_string(version) + ".zip");
  fs::create_directories(filesDir(stateDir), ec);
  if (auto zipError = os::storage::Zip::pack(folder, patch.archive)) {
    *error = "cannot zip the patch: " + zipError->description();
    return std::nullopt;
  }
  // The path constant brings its own leading slash, so the base URL should end without one:
  // version 8 gives the base followed by /files/patch-8.zip.
  patch.url = baseURL + kFilesPath + patch.archive.filename().string();
  os::Value config = {{"resource_url", patch.url},
                      {"remark", "published by courier-sandbox from " + folder.filename().string()},
                      {"disable", false}};
  // Stored last, so the offer never names an archive that failed to pack.
  if (!setConfig(state, kHotPatchMajorKey, version, config, error)) return std::nullopt;
  return patch;
}

}  // namespace sandbox
