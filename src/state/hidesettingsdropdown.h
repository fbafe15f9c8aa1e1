#pragma once

#include <QObject>

namespace qo {

// The notification "QuorvaneOrbelHideSettingsDropdown": whoever opens a window that
// the dropdown would cover (the lyric timing button) posts it, and the dropdown closes.
class HideSettingsDropdown : public QObject {
  Q_OBJECT

 public:
  static HideSettingsDropdown& center();
  static void post() { emit center().posted(); }

 signals:
  void posted();
};

}  // namespace qo
