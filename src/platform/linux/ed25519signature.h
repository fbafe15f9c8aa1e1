#pragma once

#include <QByteArray>

#include "platform/codesignature.h"

namespace qo {

// Ed25519 signatures (OpenSSL) by one public key: 32 raw bytes. A key of any other
// length accepts nothing.
class Ed25519Signature final : public CodeSignature {
 public:
  explicit Ed25519Signature(QByteArray publicKey);
  // The key as the build setting holds it: base64 of the 32 raw bytes.
  static Ed25519Signature fromBase64(const QByteArray& text);

  bool hasKey() const { return key_.size() == 32; }
  bool isValid(const QByteArray& message, const QByteArray& signature) const override;
  using CodeSignature::isValid;

 private:
  QByteArray key_;
};

}  // namespace qo
