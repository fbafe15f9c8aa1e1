/*
 * Builds the signed bytes: the fixed header, then identifier, version, digest and decimal size
 * lines, each ending in a newline.
 */
#include "platform/codesignature.h"

namespace qo {

QByteArray UpdateStatement::text() const {
  QByteArray out = "Quorvane Orbel update\n";
  out += "identifier: " + identifier.toUtf8() + '\n';
  out += "version: " + version.toUtf8() + '\n';
  out += "sha256: " + sha256.toUtf8() + '\n';
  out += "size: " + QByteArray::number(size) + '\n';
  return out;
}

}  // namespace qo
