#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace qo::test {

// An answer of LRCLIB's search by title that makes the same-song test work hardest: a
// record with untimed lyrics of `words` distinct words, then `records` timed records of
// the same title and duration with no album. Only the last timed record shares its
// words with the untimed lyrics, so every one before it is compared with them.
struct TitleSearchAnswer {
  QString plain;       // the untimed lyrics, also the best record before the search
  QByteArray json;     // the whole answer
  QString lastSynced;  // the timed lyrics of the record the choice must settle on
};

// A word of letters only, distinct for every n below 26^4.
inline QString letterWord(QChar first, int n) {
  QString w(first);
  for (int i = 0; i < 4; ++i, n /= 26) w += QChar(u'a' + n % 26);
  return w;
}

inline TitleSearchAnswer titleSearchAnswer(int words, int records, const QString& title, double duration) {
  TitleSearchAnswer a;
  QStringList lines;
  for (int i = 0; i < words; i += 10) {
    QStringList line;
    for (int j = i; j < std::min(i + 10, words); ++j) line << letterWord(u'w', j);
    lines << line.join(u' ');
  }
  a.plain = lines.join(u'\n');

  QJsonArray answer;
  answer.append(QJsonObject{{"trackName", title}, {"duration", duration}, {"plainLyrics", a.plain}});
  for (int r = 0; r < records; ++r) {
    QString synced;
    if (r + 1 < records) {
      synced = QStringLiteral("[00:01.00]%1 %2\n[00:02.50]%3 %1\n")
                   .arg(letterWord(u'x', r), letterWord(u'y', r), letterWord(u'z', r));
    } else {
      synced = QStringLiteral("[00:01.00]%1 %2\n[00:02.50]%3\n")
                   .arg(letterWord(u'w', 0), letterWord(u'w', 1), letterWord(u'w', words - 1));
      a.lastSynced = synced;
    }
    answer.append(QJsonObject{{"trackName", title}, {"duration", duration}, {"syncedLyrics", synced}});
  }
  a.json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
  return a;
}

}  // namespace qo::test
