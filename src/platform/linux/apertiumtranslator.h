#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "platform/translator.h"

namespace qo {

class PackageInstaller;

// Translation with Apertium. A fixed table, written from the mode files of Debian 12's
// language-pair packages, gives each direction its mode and package; a direction is
// installed when its mode file is on disk, supported when only its package is missing.
// A batch is one `apertium -u -f line <mode>` process that reads one line per line.
class ApertiumTranslator final : public Translator {
 public:
  struct Direction {
    const char* source;   // language code, as in languageCodeOf
    const char* target;
    const char* mode;     // the mode file's name without ".mode"
    const char* package;  // the Debian package that holds it
  };
  static const std::vector<Direction>& directions();
  // The direction from one language to another, compared by language code.
  static const Direction* find(const QString& source, const QString& target);

  struct Options {
    QString program = QStringLiteral("apertium");
    QString dataDir = QStringLiteral("/usr/share/apertium");  // holds modes/<mode>.mode
    // A batch may take this long, plus perLineMs for every line.
    int baseTimeoutMs = 30000;
    int perLineMs = 5;
  };

  explicit ApertiumTranslator(std::shared_ptr<PackageInstaller> installer);
  ApertiumTranslator(Options options, std::shared_ptr<PackageInstaller> installer);
  ~ApertiumTranslator() override;

  Availability status(const QString& source, const QString& target) const override;
  std::optional<QStringList> translate(const QString& source, const QString& target,
                                       const QStringList& lines) const override;
  void prepare(const QString& source, const QString& target, std::function<void(bool)> done) override;

  // Ends every batch that is running now (they fail). At the end of the process this
  // happens by itself, and later batches fail at once, so nobody waits for a
  // translation that nobody will see.
  static void stopRunningBatches();
  static int runningBatches();

 private:
  bool installed(const Direction& d) const;

  Options options_;
  std::shared_ptr<PackageInstaller> installer_;
};

}  // namespace qo
