/*
 * Holds a fresh Ed25519 key made by OpenSSL at construction, kept as an opaque pointer that pkey
 * casts back. publicKey gives the raw public bytes, privateKeyPem the private key as unencrypted
 * PEM, and sign a one-shot Ed25519 signature of the message; the destructor frees the key.
 */
#include "support/testsigner.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qo::test {

namespace {
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }
}  // namespace

TestSigner::TestSigner() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &key);
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
}

TestSigner::~TestSigner() { EVP_PKEY_free(pkey(key_)); }

QByteArray TestSigner::publicKey() const {
  QByteArray out(32, '\0');
  size_t len = size_t(out.size());
  // Raw Ed25519 public keys are 32 bytes; a failure gives an empty array.
  if (EVP_PKEY_get_raw_public_key(pkey(key_), reinterpret_cast<unsigned char*>(out.data()), &len) != 1) return {};
  out.resize(qsizetype(len));
  return out;
}

QByteArray TestSigner::privateKeyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, pkey(key_), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  QByteArray out(data, len);
  BIO_free(bio);
  return out;
}

QByteArray TestSigner::sign(const QByteArray& message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 signs the message in one pass with no separate digest, so no digest is named.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey(key_)) != 1) return {};
  // An Ed25519 signature is 64 bytes; the buffer is resized to the length OpenSSL reports.
  QByteArray sig(64, '\0');
  size_t len = size_t(sig.size());
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1)
    return {};
  sig.resize(qsizetype(len));
  return sig;
}

}  // namespace qo::test
