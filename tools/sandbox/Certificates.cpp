/*
 * Loads the CA pair and the server pair from disk, tests each, and makes anew only a pair that
 * fails. The CA comes first, because the server certificate is both checked against it and signed
 * with its key. Files are replaced by renaming a finished temporary file. The same key reading and
 * writing serves the RSA signer, which makes its key at the first signature.
 */
#include "tools/sandbox/Certificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "os/security/Encoding.h"

namespace sandbox {

namespace {

namespace fs = std::filesystem;

// The free function is a template argument, so the deleter holds no state and the smart pointers
// need no constructor argument.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// fclose returns an int, while Deleter wants a function returning void; hence this wrapper.
void closeFile(FILE* f) { std::fclose(f); }
using FilePtr = std::unique_ptr<FILE, Deleter<FILE, closeFile>>;

// Opens a file for writing with the given mode from its creation on (never world-readable first).
FilePtr createFile(const fs::path& path, mode_t mode) {
  // The mode given to open applies only to a newly created file and is cut by the umask. The
  // fchmod below sets it exactly, also on a temporary file left by an earlier run.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  ::fchmod(fd, mode);
  FILE* f = ::fdopen(fd, "w");
  // fdopen takes over the descriptor only when it succeeds, so a failure has to close it here.
  if (!f) ::close(fd);
  return FilePtr(f);
}

bool writeKey(const fs::path& path, EVP_PKEY* key) {
  fs::path tmp = path.string() + ".tmp";
  {
    // The inner block ends before the rename, so the stream is flushed and closed by the time the
    // file takes its final name.
    auto f = createFile(tmp, 0600);
    if (!f || PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

bool writeCert(const fs::path& path, X509* cert) {
  fs::path tmp = path.string() + ".tmp";
  {
    auto f = createFile(tmp, 0644);
    if (!f || PEM_write_X509(f.get(), cert) != 1) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// A missing file and one that does not parse both give null, and the callers answer both by making
// a new key.
KeyPtr readKey(const fs::path& path) {
  FilePtr f(std::fopen(path.c_str(), "r"));
  if (!f) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

CertPtr readCert(const fs::path& path) {
  FilePtr f(std::fopen(path.c_str(), "r"));
  if (!f) return nullptr;
  return CertPtr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

// The context supplies the certificates that computed values are taken from: "hash" needs the
// subject's public key and "keyid:always" the issuer's key identifier, so both must be set before
// this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!bn) return false;
  // The number is written straight into the certificate's own serial field, so nothing is left to
  // attach or free but the BIGNUM.
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long days,
                        bool authority) {
  CertPtr cert(X509_new());
  // Version numbers are encoded from zero, so 2 means X.509 v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
  // Validity begins an hour back, so a client whose clock runs up to an hour slow still accepts a
  // fresh certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400L);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Courier Sandbox"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer and is signed with its own key below.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (authority) {
    // A path length of 0 lets this CA sign end certificates but no further CA.
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's size, so success is any value above 0.
  if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

// True when the certificate is valid for at least `seconds` more.
bool validFor(X509* cert, long seconds) {
  // For the server's seven days this is now + 604800 seconds. X509_cmp_time returns 0 on an error,
  // so an unreadable date counts as not valid.
  std::time_t when = std::time(nullptr) + seconds;
  return X509_cmp_time(X509_get0_notAfter(cert), &when) > 0;
}

bool issuedBy(X509* cert, X509* ca) {
  EVP_PKEY* caKey = X509_get0_pubkey(ca);
  return caKey && X509_verify(cert, caKey) == 1;
}

}  // namespace

std::optional<CertificateFiles> ensureCertificates(const fs::path& dir, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<CertificateFiles> {
    if (error) *error = why;
    return std::nullopt;
  };
  CertificateFiles files{dir / "ca.pem", dir / "ca.key", dir / "server.pem", dir / "server.key"};
  KeyPtr caKey = readKey(files.caKey);
  CertPtr ca = readCert(files.caCert);
  // The key is written before the certificate, so an interruption between the two leaves a pair
  // that does not match; the private key check catches that at the next start and both are made
  // anew.
  if (!caKey || !ca || !validFor(ca.get(), 30 * 86400L) || X509_check_private_key(ca.get(), caKey.get()) != 1) {
    caKey.reset(EVP_EC_gen("P-256"));
    if (!caKey) return fail("cannot make the CA key");
    ca = makeCertificate(caKey.get(), "Courier Sandbox CA", nullptr, nullptr, 3650, true);
    if (!ca) return fail("cannot make the CA certificate");
    if (!writeKey(files.caKey, caKey.get()) || !writeCert(files.caCert, ca.get())) {
      return fail("cannot write the CA files in " + dir.string());
    }
  }
  KeyPtr serverKey = readKey(files.serverKey);
  CertPtr server = readCert(files.serverCert);
  // A CA made anew just above has a new key, so the old server certificate fails issuedBy and is
  // replaced in the same call.
  if (!serverKey || !server || !validFor(server.get(), 7 * 86400L) || !issuedBy(server.get(), ca.get()) ||
      X509_check_private_key(server.get(), serverKey.get()) != 1) {
    serverKey.reset(EVP_EC_gen("P-256"));
    if (!serverKey) return fail("cannot make the server key");
    server = makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 730, false);
    if (!server) return fail("cannot make the server certificate");
    if (!writeKey(files.serverKey, serverKey.get()) || !writeCert(files.serverCert, server.get())) {
      return fail("cannot write the server certificate in " + dir.string());
    }
  }
  return files;
}

std::optional<std::string> signWithRsaKey(const fs::path& keyFile, const std::string& text) {
  // A damaged key file reads as null too and is replaced, after which signatures no longer verify
  // with the earlier public key.
  KeyPtr key = readKey(keyFile);
  if (!key) {
    key.reset(EVP_RSA_gen(2048));
    if (!key || !writeKey(keyFile, key.get())) return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
  size_t length = 0;
  // With no output buffer, EVP_DigestSign only reports the size needed: 256 bytes for a 2048-bit
  // key. The second call does the signing.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    return std::nullopt;
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    return std::nullopt;
  }
  // The first size is an upper bound; the second call sets the length actually written.
  signature.resize(length);
  return os::security::base64Encode(signature);
}

}  // namespace sandbox
