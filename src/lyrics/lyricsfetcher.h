#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "lyrics/lyricline.h"
#include "nowplaying/player.h"

class QNetworkReply;

// Looks up the lyrics of one track on LRCLIB: an exact lookup, a search by title and
// artist, then a search by title alone whose hits must be the same song. Lookups never
// fail towards their caller: a failed request is an empty result with a flag that says
// whether LRCLIB really answered. The requests go through the main thread's network
// session, asynchronously; every answer is decoded, chosen from and parsed off the main
// thread, and the outcome comes back to the main thread.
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

// Runs a piece of work on some thread other than the main one. Answers are worked on
// through it: a small pool of threads unless changed (tests hold the work back with
// their own; an empty one restores the pool). Set on the main thread.
using Worker = std::function<void(std::function<void()> work)>;
void setWorker(Worker worker);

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
// The index of the first record that passes `sameSong`, or -1. Each text is folded or
// cut into words at most once, so the cost grows with the answer's size alone.
qsizetype firstSameSong(const QVector<LRCResult>& records, const Track& track, const std::optional<LRCResult>& best);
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

// One whole lookup of a track; its three requests go one after the other, and each
// answer is worked on off the main thread before the next is sent. Deleting it cancels
// it: no callback comes after that.
class Fetch : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(FetchResult)>;
  Fetch(const Track& track, Done done, QObject* parent = nullptr);
  ~Fetch() override;

  void start();

 private:
  // The three questions, in order.
  enum class Step { get, search, titleSearch };
  // Where a fetch stands after an answer.
  struct Progress {
    std::optional<LRCResult> best;
    bool answered = false;
    std::optional<FetchResult> result;  // set when the fetch is over
  };
  // What one answer makes of the fetch so far; runs off the main thread.
  static Progress work(Step step, const Track& track, Progress progress, std::optional<QByteArray> body,
                       bool answered, const std::atomic<bool>& cancelled);

  void ask(Step step);
  void answer(Step step, std::optional<QByteArray> body, bool answered);
  void advance(Step step, Progress progress);

  Track track_;
  Done done_;
  std::optional<LRCResult> best_;
  bool answered_ = false;
  QPointer<Request> request_;
  // Set when the fetch goes, so work still under way for it stops early.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// Starts a lookup; `done` runs on the main thread unless the returned object (a child
// of `parent`) is deleted first.
Fetch* fetch(const Track& track, Fetch::Done done, QObject* parent = nullptr);

}  // namespace qo::LyricsFetcher
