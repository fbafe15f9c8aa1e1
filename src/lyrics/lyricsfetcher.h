#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>

#include "lyrics/lyricline.h"
#include "nowplaying/player.h"

class QNetworkReply;

// Looks up the lyrics of one track on LRCLIB: an exact lookup, a search by title and
// artist, then a search by title alone whose hits must be the same song. Lookups never
// fail towards their caller: a failed request is an empty result with a flag that says
// whether LRCLIB really answered. Everything runs on the main thread's network session,
// asynchronously.
namespace qo::LyricsFetcher {

// One record of LRCLIB's answer. A missing key and null both leave a field absent.
struct LRCResult {
  std::optional<QString> trackName;
  std::optional<QString> albumName;
  std::optional<QString> syncedLyrics;
  std::optional<QString> plainLyrics;
  std::optional<double> duration;
};

struct FetchResult {
  LyricsStatus status = LyricsStatus::missing;  // synced, plain or missing
  LyricLines lines;
  // The outcome may be kept and need not be asked again.
  bool definitive = false;
  std::optional<QString> plainText;  // for plain only
};

// Decoding: a value of the wrong JSON type makes the whole answer undecodable.
std::optional<LRCResult> decodeRecord(const QByteArray& json);
std::optional<QVector<LRCResult>> decodeRecords(const QByteArray& json);

// "Quorvane Orbel v<version> (<maker site>)", sent with every LRCLIB request.
QString userAgent();

// No lookup request is sent before this steady-clock time (seconds of uptime()).
// Set after LRCLIB answers 429 or 503; read from any thread.
double rateLimitUntil();
void setRateLimitUntil(double t);

// The wait in seconds after a 429 or 503, from the Retry-After header (none: absent).
double retryAfterWait(const std::optional<QByteArray>& header);

// Where lookups go (the build's LRCLIB address unless changed) and the time-out of one
// request. Tests point these at their own server.
QUrl baseURL();
void setBaseURL(const QUrl& url);
int requestTimeoutMs();
void setRequestTimeoutMs(int ms);

// Answers larger than this are dropped as failed requests.
constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

// The three lookup addresses; none when the base address does not make a valid one
// (or, for the get request, when the duration has no whole-second value).
std::optional<QUrl> getURL(const Track& track);
std::optional<QUrl> searchURL(const QString& title, const std::optional<QString>& artist);

// Title comparison: case- and diacritic-insensitive, then trimmed.
QString foldForComparison(const QString& text);
// The strict same-song test of the search by title. `best` is the best record so far.
bool sameSong(const LRCResult& candidate, const Track& track, const std::optional<LRCResult>& best);
// Turns the best record into the result.
FetchResult finish(const std::optional<LRCResult>& best, bool answered);

// One GET to LRCLIB. Deleting it aborts the transfer and drops the callback.
class Request : public QObject {
  Q_OBJECT

 public:
  // done(body of a 200 or none, answered)
  using Done = std::function<void(std::optional<QByteArray> body, bool answered)>;
  Request(const std::optional<QUrl>& url, Done done, QObject* parent = nullptr);
  ~Request() override;

 private:
  void finished();
  void complete(std::optional<QByteArray> body, bool answered);

  QPointer<QNetworkReply> reply_;
  Done done_;
  bool tooLarge_ = false;
};

using RecordDone = std::function<void(std::optional<LRCResult>, bool answered)>;
using RecordsDone = std::function<void(std::optional<QVector<LRCResult>>, bool answered)>;
Request* requestRecord(const std::optional<QUrl>& url, RecordDone done, QObject* parent = nullptr);
Request* requestRecords(const std::optional<QUrl>& url, RecordsDone done, QObject* parent = nullptr);

// One whole lookup of a track; its three requests go one after the other. Deleting it
// cancels it: no callback comes after that.
class Fetch : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(FetchResult)>;
  Fetch(const Track& track, Done done, QObject* parent = nullptr);
  ~Fetch() override;

  void start();

 private:
  void onGet(std::optional<LRCResult> record, bool answered);
  void onSearch(std::optional<QVector<LRCResult>> records, bool answered);
  void onTitleSearch(std::optional<QVector<LRCResult>> records);
  void complete();

  Track track_;
  Done done_;
  std::optional<LRCResult> best_;
  bool answered_ = false;
  QPointer<Request> request_;
};

// Starts a lookup; `done` runs on the main thread unless the returned object (a child
// of `parent`) is deleted first.
Fetch* fetch(const Track& track, Fetch::Done done, QObject* parent = nullptr);

}  // namespace qo::LyricsFetcher
