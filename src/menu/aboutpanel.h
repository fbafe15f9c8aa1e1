#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QUrl>

#include <optional>

class QLabel;

namespace qo {

// The credits of the About panel as rich text: every run escaped, the two links the
// only markup. `licence` is the licence file's address when the installation has one.
// Plain runs take `secondary`; links take the link colour of the label.
QString aboutCreditsHtml(const std::optional<QUrl>& licence, const QUrl& lrclibHome, const QColor& secondary);

// The credit line that names the maker.
QString aboutCreditLine();

// The installed licence text ("Licence.txt" in the application's data folder or beside
// the executable), when there is one.
std::optional<QUrl> licenceFile();

// The standard About panel: the application's icon, name and version above its
// credits. Links open with the workspace. One panel, reused.
class AboutPanel : public QDialog {
  Q_OBJECT

 public:
  explicit AboutPanel(QWidget* parent = nullptr);
  // Shows the process's panel at the front.
  static AboutPanel& showShared();

  QLabel* credits() const { return credits_; }

 private:
  QLabel* credits_ = nullptr;
};

}  // namespace qo
