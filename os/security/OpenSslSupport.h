#pragma once
// Private to the security area: OpenSSL set-up and owning handles. Nothing outside os/security
// includes this file; the area's public headers only name OpenSSL's types opaquely.
#include <memory>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "os/security/Digest.h"

namespace os::security::detail {

// Loads the providers the area needs into the process's default library context, once: "default"
// for everything current and "legacy" for single DES and old PKCS#12 files. Loading one provider
// explicitly turns off the implicit default one, so both are loaded. Returns false when the legacy
// provider is missing (DES then fails; everything else still works).
bool ensureProviders();

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); } };
struct CipherFree { void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct Pkcs12Free { void operator()(PKCS12* p) const { PKCS12_free(p); } };
struct StoreFree { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct StoreCtxFree { void operator()(X509_STORE_CTX* s) const { X509_STORE_CTX_free(s); } };
struct X509StackFree { void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); } };

using BioPtr = std::unique_ptr<BIO, BioFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Free>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, StoreCtxFree>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Shared handles as the public classes hold them (the count is OpenSSL's own reference count
// only through these deleters, never shared with raw pointers elsewhere).
std::shared_ptr<EVP_PKEY> adoptKey(EVP_PKEY* key);
std::shared_ptr<X509> adoptCertificate(X509* cert);

// A read-only memory BIO over the bytes (valid while the bytes live).
BioPtr memoryBio(std::string_view bytes);
// Everything written to a memory BIO, as bytes.
std::string bioContents(BIO* bio);

// Drops OpenSSL's queued error records so that a failure here does not surface in another area.
void clearErrors();

const EVP_MD* messageDigest(DigestAlgorithm algorithm);

}  // namespace os::security::detail
