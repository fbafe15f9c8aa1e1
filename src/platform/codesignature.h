#pragma once

#include <QByteArray>
#include <QString>

namespace qo {

// What the maker signs for one update archive: the bundle's identifier and version,
// and the archive's SHA-256 digest (lower-case hex) and size in bytes. A signature
// over one statement says nothing about any other version or file.
struct UpdateStatement {
  QString identifier;
  QString version;
  QString sha256;
  qint64 size = 0;

  // The signed bytes: a fixed first line, then one "name: value" line per field.
  QByteArray text() const;
};

// Checks signatures of the maker. Any thread.
class CodeSignature {
 public:
  virtual ~CodeSignature() = default;
  // Whether `signature` is the maker's signature of `message`.
  virtual bool isValid(const QByteArray& message, const QByteArray& signature) const = 0;

  bool isValid(const UpdateStatement& statement, const QByteArray& signature) const {
    return isValid(statement.text(), signature);
  }
};

}  // namespace qo
