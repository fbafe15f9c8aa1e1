/*
 * Checks Ed25519 signatures against one raw public key through OpenSSL's one-shot verify.
 * fromBase64 turns any base64 error into an empty key, which hasKey then rejects.
 */
#include "platform/linux/ed25519signature.h"

#include <openssl/evp.h>

#include <memory>

namespace qo {

Ed25519Signature::Ed25519Signature(QByteArray publicKey) : key_(std::move(publicKey)) {}

Ed25519Signature Ed25519Signature::fromBase64(const QByteArray& text) {
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  return Ed25519Signature(decoded ? *decoded : QByteArray());
}

bool Ed25519Signature::isValid(const QByteArray& message, const QByteArray& signature) const {
  // An Ed25519 signature is 64 bytes, so a wrong length, or a key that is not 32 bytes, fails
  // before OpenSSL is reached.
  if (!hasKey() || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                                  size_t(key_.size())),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest: the null digest here and the one-shot EVP_DigestVerify hash
  // the whole message inside OpenSSL.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
                          size_t(message.size())) == 1;
}

}  // namespace qo
