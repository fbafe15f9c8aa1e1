#pragma once

#include <QByteArray>

#include "platform/codesignature.h"

namespace qo::test {

// An Ed25519 key pair made for one test, standing in for the maker's.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  QByteArray publicKey() const;  // 32 raw bytes
  QByteArray privateKeyPem() const;
  QByteArray sign(const QByteArray& message) const;
  QByteArray sign(const UpdateStatement& statement) const { return sign(statement.text()); }

 private:
  void* key_ = nullptr;
};

}  // namespace qo::test
