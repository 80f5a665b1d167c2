/*
 * Wraps OpenSSL's X509 objects: reads them from DER or PEM, writes them back, names their subject,
 * and checks a leaf against given anchors. The parsers yield Certificate values whose copies share
 * one handle, and evaluateTrust() borrows those handles to build a store and a chain for a single
 * verification. OpenSSL's error queue is cleared after parsing and verification, as even a normal
 * end of PEM input leaves an entry there.
 */
#include "os/security/Certificate.h"

#include <cmath>

#include <openssl/pem.h>

#include "os/security/OpenSslSupport.h"

namespace os::security {

std::optional<Certificate> Certificate::fromDER(std::string_view der) {
  if (der.empty()) return std::nullopt;
  detail::ensureProviders();
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Taken before parsing, because d2i_X509 moves p past the bytes it consumed; p short of end
  // means trailing bytes.
  const auto* end = p + der.size();
  auto cert = detail::adoptCertificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  detail::clearErrors();
  if (!cert || p != end) return std::nullopt;
  return Certificate(cert);
}

std::optional<Certificate> Certificate::fromPEM(std::string_view pem) {
  auto all = allFromPEM(pem);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<Certificate> Certificate::allFromPEM(std::string_view pem) {
  detail::ensureProviders();
  std::vector<Certificate> out;
  auto bio = detail::memoryBio(pem);
  if (!bio) return out;
  // Stops at the first certificate that cannot be read and keeps those before it, so fromPEM() can
  // succeed on text that is damaged further on.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    out.emplace_back(detail::adoptCertificate(cert));
  }
  detail::clearErrors();  // the reader ends with "no start line"
  return out;
}

// The handle must not be null: subjectSummary() and evaluateTrust() use it without a check.
Certificate::Certificate(std::shared_ptr<x509_st> cert) : cert_(std::move(cert)) {}

Bytes Certificate::der() const {
  // With a null pointer i2d_X509 allocates the buffer itself, so it is freed here once copied.
  unsigned char* der = nullptr;
  int n = i2d_X509(cert_.get(), &der);
  if (n <= 0) return {};
  Bytes out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

std::string Certificate::subjectSummary() const {
  X509_NAME* subject = X509_get_subject_name(cert_.get());
  if (!subject) return {};
  // Starting from -1 finds the first common name. If its conversion to UTF-8 fails, the code falls
  // through to the whole subject.
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, value);
    if (n >= 0) {
      std::string out(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
      OPENSSL_free(utf8);
      return out;
    }
  }
  auto bio = detail::BioPtr(BIO_new(BIO_s_mem()));
  // Dropping ESC_MSB leaves non-ASCII characters as UTF-8 instead of escaped bytes.
  X509_NAME_print_ex(bio.get(), subject, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  return detail::bioContents(bio.get());
}

TrustEvaluation evaluateTrust(const Certificate& leaf, const std::vector<Certificate>& anchors,
                              const std::vector<Certificate>& intermediates, std::optional<os::Date> at) {
  detail::ensureProviders();
  TrustEvaluation result;
  detail::StorePtr store(X509_STORE_new());
  detail::StoreCtxPtr ctx(X509_STORE_CTX_new());
  detail::X509StackPtr chain(sk_X509_new_null());
  if (!store || !ctx || !chain) {
    result.reason = "out of memory";
    return result;
  }
  for (const auto& anchor : anchors) X509_STORE_add_cert(store.get(), anchor.handle().get());
  for (const auto& cert : intermediates) {
    // sk_X509_push takes no reference, so the stack is given one of its own beside the
    // Certificate's.
    X509_up_ref(cert.handle().get());
    sk_X509_push(chain.get(), cert.handle().get());
  }
  if (!X509_STORE_CTX_init(ctx.get(), store.get(), leaf.handle().get(), chain.get())) {
    detail::clearErrors();
    result.reason = "cannot set up the evaluation";
    return result;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // Lets the chain end at an anchor that is not self-signed; otherwise it would have to reach a
  // self-signed root.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  // Rounds down before 1970 too: -1.5 becomes -2, where a bare cast would give -1.
  if (at) X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(std::floor(at->timeIntervalSince1970())));
  // The call can also return a negative value on an internal error, so only 1 counts as a pass.
  result.trusted = X509_verify_cert(ctx.get()) == 1;
  result.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  detail::clearErrors();
  if (result.trusted) {
    EVP_PKEY* key = X509_get_pubkey(leaf.handle().get());  // a new reference
    // The reference goes to the RsaPublicKey, or is released below for another key type; the
    // result then stays trusted but carries no key. EVP_PKEY_free accepts null.
    if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) result.publicKey = RsaPublicKey(detail::adoptKey(key));
    else EVP_PKEY_free(key);
  }
  return result;
}

}  // namespace os::security
