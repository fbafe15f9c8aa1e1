/*
 * Keeps an icon appearance's whole state in one State that every fetched Config shares through a
 * shared_ptr. A set made on one configuration is therefore seen by every later fetch. Each save()
 * counts itself and appends a snapshot of the name and colour as they stand, so a test can check
 * what each save wrote. hasClass and hasConfiguration choose whether the appearance exists and
 * whether a configuration can be fetched.
 */
#pragma once

#include <QColor>
#include <QStringList>

#include <memory>
#include <optional>

#include "platform/iconappearance.h"

namespace qo::test {

// An icon appearance held in memory. Every configuration fetched shares `state`;
// writes are recorded once saved.
class FakeIconAppearance final : public IconAppearance {
 public:
  struct State {
    std::optional<qint64> name = 3;
    std::optional<QColor> color;
    QStringList missing;  // operations the configuration does not offer
    int saves = 0;
    QList<std::pair<std::optional<qint64>, std::optional<QColor>>> written;  // at each save
  };

  class Config final : public Configuration {
   public:
    explicit Config(std::shared_ptr<State> s) : s_(std::move(s)) {}
    // An operation listed in `missing` answers false; every other operation answers true.
    bool responds(const QString& op) const override { return !s_->missing.contains(op); }
    std::optional<qint64> tintColorName() const override { return s_->name; }
    void setTintColorName(qint64 name) override { s_->name = name; }
    std::optional<QColor> otherTintColor() const override { return s_->color; }
    void setOtherTintColor(const std::optional<QColor>& c) override { s_->color = c; }
    void save() override {
      ++s_->saves;
      // A snapshot of the current pair: setting the name to 5 and saving twice appends {5, colour}
      // twice.
      s_->written.append({s_->name, s_->color});
    }

   private:
    std::shared_ptr<State> s_;
  };

  bool available() const override { return hasClass; }
  std::unique_ptr<Configuration> fetchCurrent() override {
    ++fetches;
    // fetches counts every call, including those that return nullptr; hasClass false also makes
    // available() false, while hasConfiguration false only stops fetching.
    if (!hasClass || !hasConfiguration) return nullptr;
    return std::make_unique<Config>(state);
  }
  std::optional<QString> appearanceTheme() const override { return theme; }

  std::shared_ptr<State> state = std::make_shared<State>();
  bool hasClass = true;
  bool hasConfiguration = true;
  std::optional<QString> theme = QStringLiteral("TintedDark");
  int fetches = 0;
};

}  // namespace qo::test
