#include "lyrics/lyricsfetcher.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "buildconfig.h"
#include "base/clock.h"
#include "base/numbers.h"
#include "lyrics/timingstore.h"
#include "state/appinfo.h"

namespace qo::LyricsFetcher {

namespace {

std::atomic<double> rateLimitEnd{-std::numeric_limits<double>::infinity()};
std::atomic<int> timeoutMs{8000};

QUrl& baseStorage() {
  static QUrl url(QStringLiteral(QO_LRCLIB_BASE_URL));
  return url;
}

// Answers are worked on here. Work still under way ends before the application object
// goes, so nothing is handed back to an application being torn down.
QThreadPool& answerPool() {
  static QThreadPool pool;
  static const bool configured = [] {
    pool.setMaxThreadCount(2);
    qAddPostRoutine([] {
      pool.clear();
      pool.waitForDone();
    });
    return true;
  }();
  (void)configured;
  return pool;
}

Worker& workerStorage() {
  static Worker worker;  // main thread only
  return worker;
}

// Runs `work` off the main thread; the function it returns then runs on the main
// thread, unless `guard` has been deleted by then.
void runOffMain(QObject* guard, std::function<std::function<void()>()> work) {
  auto job = [alive = QPointer<QObject>(guard), work = std::move(work)]() mutable {
    std::function<void()> then = work();
    // Handed back through the application object, which outlives every guard; the guard
    // itself is looked at only on the main thread.
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [alive = std::move(alive), then = std::move(then)] {
          if (alive) then();
        },
        Qt::QueuedConnection);
  };
  if (const Worker& worker = workerStorage())
    worker(std::move(job));
  else
    answerPool().start(std::move(job));
}

// A field of a record: absent and null leave it empty; any other type than `type`
// makes the record undecodable.
template <class T>
bool readField(const QJsonObject& o, const char* key, std::optional<T>* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return true;
  if constexpr (std::is_same_v<T, QString>) {
    if (!v.isString()) return false;
    *out = v.toString();
  } else {
    if (!v.isDouble()) return false;
    *out = v.toDouble();
  }
  return true;
}

std::optional<LRCResult> decodeObject(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  LRCResult r;
  if (!readField(o, "trackName", &r.trackName) || !readField(o, "albumName", &r.albumName) ||
      !readField(o, "syncedLyrics", &r.syncedLyrics) || !readField(o, "plainLyrics", &r.plainLyrics) ||
      !readField(o, "duration", &r.duration))
    return std::nullopt;
  return r;
}

std::optional<QJsonDocument> parseJson(const QByteArray& json) {
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return doc;
}

// The decimal reading of a header: finite decimals, and the spellings of infinity and
// NaN that a C-locale number parse takes; a value too large is infinite.
std::optional<double> headerNumber(const QByteArray& text) {
  const std::string s = text.toStdString();
  if (auto v = num::parseDouble(s)) return v;
  if (s.empty() || s.front() == ' ' || s.front() == '\t') return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;  // from_chars takes no plus sign
  double v = 0;
  const auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ptr != e) return std::nullopt;
  if (ec == std::errc()) return v;
  if (ec == std::errc::result_out_of_range) {
    const bool negative = *b == '-';
    const bool tiny = s.find("e-") != std::string::npos || s.find("E-") != std::string::npos;
    if (tiny) return 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

bool isNonSpacingMark(char32_t c) { return QChar::category(c) == QChar::Mark_NonSpacing; }

// Calls f with every code point of s; an unpaired surrogate reads as U+FFFD.
template <class F>
void forEachCodePoint(QStringView s, F&& f) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar u = s[i];
    if (u.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      f(QChar::surrogateToUcs4(u, s[i + 1]));
      ++i;
    } else {
      f(u.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : char32_t(u.unicode()));
    }
  }
}

// Hands the full canonical decomposition of `c` to `out`, code point by code point.
template <class Out>
void canonicalDecomposition(char32_t c, Out& out) {
  if (QChar::decompositionTag(c) != QChar::Canonical) return out(c);
  forEachCodePoint(QChar::decomposition(c), [&](char32_t d) { canonicalDecomposition(d, out); });
}

// Stable order by combining class, in time linear in the run (a counting sort).
template <class Unit>
void orderByClass(std::vector<Unit>& run, std::vector<Unit>& scratch) {
  const auto byClass = [](const Unit& a, const Unit& b) { return a.cls < b.cls; };
  if (std::is_sorted(run.begin(), run.end(), byClass)) return;
  std::array<std::size_t, 257> start{};
  for (const Unit& u : run) ++start[u.cls + 1u];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  scratch.resize(run.size());
  for (const Unit& u : run) scratch[start[u.cls]++] = u;
  run.swap(scratch);
}

std::optional<QUrl> lookupAddress(const QString& path, const QVector<std::pair<const char*, QString>>& items) {
  const QUrl base = baseURL();
  if (!base.isValid() || base.host().isEmpty() ||
      (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")))
    return std::nullopt;
  QByteArray text = base.toEncoded(QUrl::StripTrailingSlash);
  text += path.toLatin1();
  char sep = '?';
  for (const auto& [name, value] : items) {
    // Every value is encoded as a whole: "&", "+", "/", "%" and "=" can never split it.
    text += sep;
    text += name;
    text += '=';
    text += QUrl::toPercentEncoding(value);
    sep = '&';
  }
  QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace

std::optional<LRCResult> decodeRecord(const QByteArray& json) {
  const auto doc = parseJson(json);
  if (!doc || !doc->isObject()) return std::nullopt;
  return decodeObject(doc->object());
}

std::optional<QVector<LRCResult>> decodeRecords(const QByteArray& json) {
  const auto doc = parseJson(json);
  if (!doc || !doc->isArray()) return std::nullopt;
  QVector<LRCResult> out;
  const QJsonArray array = doc->array();
  out.reserve(array.size());
  for (const QJsonValue& v : array) {
    auto r = decodeObject(v);
    if (!r) return std::nullopt;
    out.append(std::move(*r));
  }
  return out;
}

QString userAgent() {
  static const QString ua =
      QStringLiteral("Quorvane Orbel v") + appVersion() + QStringLiteral(" (") + QStringLiteral(QO_MAKER_SITE_URL) + u')';
  return ua;
}

double rateLimitUntil() { return rateLimitEnd.load(); }
void setRateLimitUntil(double t) { rateLimitEnd.store(t); }

double retryAfterWait(const std::optional<QByteArray>& header) {
  if (!header) return 60;
  const auto v = headerNumber(*header);
  if (!v || std::isnan(*v)) return 60;
  if (*v <= 1) return 1;
  return std::min(*v, 3600.0);
}

QUrl baseURL() { return baseStorage(); }
void setBaseURL(const QUrl& url) { baseStorage() = url; }
int requestTimeoutMs() { return timeoutMs.load(); }
void setRequestTimeoutMs(int ms) { timeoutMs.store(ms); }
void setWorker(Worker worker) { workerStorage() = std::move(worker); }

std::optional<QUrl> getURL(const Track& track) {
  const auto seconds = roundedSeconds(track.duration);
  if (!seconds) return std::nullopt;
  return lookupAddress(QStringLiteral("/api/get"), {{"track_name", track.name},
                                                    {"artist_name", track.artist},
                                                    {"album_name", track.album},
                                                    {"duration", QString::number(*seconds)}});
}

std::optional<QUrl> searchURL(const QString& title, const std::optional<QString>& artist) {
  QVector<std::pair<const char*, QString>> items{{"track_name", title}};
  if (artist) items.append({"artist_name", *artist});
  return lookupAddress(QStringLiteral("/api/search"), items);
}

QString foldForComparison(const QString& text) {
  // The canonical decomposition (NFD) without its non-spacing marks. Qt's own
  // normalisation is quadratic in long texts and in long runs of marks, so it is done
  // here in one pass: decompose every code point, drop the non-spacing marks and
  // order each run of the other combining characters by class (stable). Dropping
  // marks first changes nothing: a starter, dropped or not, still ends a run.
  struct Unit {
    char32_t c;
    unsigned char cls;
  };
  std::vector<Unit> run;  // the kept combining characters after the last starter
  std::vector<Unit> sorted;
  std::u32string kept;
  kept.reserve(static_cast<std::size_t>(text.size()));
  auto flushRun = [&] {
    orderByClass(run, sorted);
    for (const Unit& u : run) kept.push_back(u.c);
    run.clear();
  };
  auto take = [&](char32_t c) {
    const unsigned char cls = QChar::combiningClass(c);
    if (cls == 0) flushRun();
    if (isNonSpacingMark(c)) return;
    if (cls == 0)
      kept.push_back(c);
    else
      run.push_back({c, cls});
  };
  forEachCodePoint(text, [&](char32_t c) { canonicalDecomposition(c, take); });
  flushRun();
  return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toCaseFolded().trimmed();
}

namespace {

// The same-song test of many candidates against one track and one best record: the
// track's folded title and album and the best record's word set are made on first need
// and kept; a candidate's word set is made only when its title matched and its album
// did not.
class SameSongTest {
 public:
  SameSongTest(const Track& track, const std::optional<LRCResult>& best) : track_(track), best_(best) {}

  bool operator()(const LRCResult& candidate) {
    if (!candidate.syncedLyrics) return false;
    if (!(std::abs(candidate.duration.value_or(0) - track_.duration) < 3)) return false;
    if (!candidate.trackName || track_.name.isEmpty()) return false;
    if (foldForComparison(*candidate.trackName) != title()) return false;
    if (candidate.albumName && !track_.album.isEmpty() && foldForComparison(*candidate.albumName) == album())
      return true;
    if (!best_ || !best_->plainLyrics) return false;
    const QSet<QString>& a = bestWords();
    if (a.isEmpty()) return false;
    const QSet<QString> b = lyricWordSet(*candidate.syncedLyrics);
    if (b.isEmpty()) return false;
    const QSet<QString>& small = a.size() <= b.size() ? a : b;
    const QSet<QString>& large = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString& w : small)
      if (large.contains(w)) ++common;
    return static_cast<double>(common) / static_cast<double>(small.size()) >= 0.8;
  }

 private:
  const QString& title() {
    if (!title_) title_ = foldForComparison(track_.name);
    return *title_;
  }
  const QString& album() {
    if (!album_) album_ = foldForComparison(track_.album);
    return *album_;
  }
  const QSet<QString>& bestWords() {
    if (!bestWords_) bestWords_ = lyricWordSet(*best_->plainLyrics);
    return *bestWords_;
  }

  const Track& track_;
  const std::optional<LRCResult>& best_;
  std::optional<QString> title_, album_;
  std::optional<QSet<QString>> bestWords_;
};

}  // namespace

bool sameSong(const LRCResult& candidate, const Track& track, const std::optional<LRCResult>& best) {
  return SameSongTest(track, best)(candidate);
}

qsizetype firstSameSong(const QVector<LRCResult>& records, const Track& track, const std::optional<LRCResult>& best) {
  SameSongTest same(track, best);
  for (qsizetype i = 0; i < records.size(); ++i)
    if (same(records[i])) return i;
  return -1;
}

FetchResult finish(const std::optional<LRCResult>& best, bool answered) {
  LyricLines timed, untimed;
  if (best && best->syncedLyrics) timed = parseLRC(*best->syncedLyrics);
  if (best && best->plainLyrics) untimed = plainLyricLines(*best->plainLyrics);
  if (!timed.isEmpty()) return {LyricsStatus::synced, std::move(timed), true, std::nullopt};
  if (!untimed.isEmpty()) return {LyricsStatus::plain, std::move(untimed), true, best->plainLyrics};
  return {LyricsStatus::missing, {}, answered, std::nullopt};
}

// --- One request ---------------------------------------------------------------------

Request::Request(const std::optional<QUrl>& url, Done done, QObject* parent) : QObject(parent), done_(std::move(done)) {
  // Inside the rate-limit window, or without a valid address, nothing is sent.
  if (!url || uptime() < rateLimitUntil()) {
    QMetaObject::invokeMethod(this, [this] { complete(std::nullopt, false); }, Qt::QueuedConnection);
    return;
  }
  // No cache directive: lookups may be answered by the service's caches.
  QNetworkRequest req = sessionRequest(*url, CachePolicy::protocolDefault);
  req.setTransferTimeout(requestTimeoutMs());
  req.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
  reply_ = sharedSession().get(req);
  connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
      tooLarge_ = true;
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::finished, this, &Request::finished);
}

Request::~Request() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void Request::finished() {
  QNetworkReply* reply = reply_;
  reply->deleteLater();
  reply_ = nullptr;
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const auto error = reply->error();
  // Errors of the connection and of the protocol are transport failures; HTTP error
  // codes (404, 429, 503 ...) come with a status and are read below.
  const bool transport = (error > 0 && error < 200) || (error >= 300 && error < 400);
  if (tooLarge_ || transport || !statusValue.isValid()) return complete(std::nullopt, false);
  switch (statusValue.toInt()) {
    case 200: {
      QByteArray body = reply->readAll();
      if (body.size() > kMaxAnswerBytes) return complete(std::nullopt, false);
      return complete(std::move(body), true);
    }
    case 404:
      return complete(std::nullopt, true);
    case 429:
    case 503: {
      std::optional<QByteArray> header;
      if (reply->hasRawHeader("Retry-After")) header = reply->rawHeader("Retry-After");
      const double f = 1.0 + 0.3 * QRandomGenerator::global()->generateDouble();
      setRateLimitUntil(uptime() + retryAfterWait(header) * f);
      return complete(std::nullopt, false);
    }
    default:
      return complete(std::nullopt, false);
  }
}

void Request::complete(std::optional<QByteArray> body, bool answered) {
  if (!done_) return;
  Done done = std::move(done_);
  done_ = nullptr;
  done(std::move(body), answered);
}

// --- One fetch -----------------------------------------------------------------------

Fetch::Fetch(const Track& track, Done done, QObject* parent) : QObject(parent), track_(track), done_(std::move(done)) {}

Fetch::~Fetch() {
  cancelled_->store(true);
  delete request_;
}

void Fetch::start() {
  if (!getURL(track_) && !roundedSeconds(track_.duration)) {
    // No whole-second duration to ask with: the exact lookup is skipped and counts as
    // answered, so the searches alone decide.
    QMetaObject::invokeMethod(this, [this] { advance(Step::get, Progress{std::nullopt, true, std::nullopt}); },
                              Qt::QueuedConnection);
    return;
  }
  ask(Step::get);
}

void Fetch::ask(Step step) {
  const std::optional<QUrl> url = step == Step::get      ? getURL(track_)
                                  : step == Step::search ? searchURL(track_.name, track_.artist)
                                                         : searchURL(track_.name, std::nullopt);
  request_ = new Request(
      url, [this, step](std::optional<QByteArray> body, bool answered) { answer(step, std::move(body), answered); },
      this);
}

// The answer's bytes go to a worker with a copy of where the fetch stands; only the
// outcome comes back.
void Fetch::answer(Step step, std::optional<QByteArray> body, bool answered) {
  runOffMain(this, [this, step, track = track_, progress = Progress{best_, answered_, std::nullopt},
                    body = std::move(body), answered, cancelled = cancelled_]() mutable -> std::function<void()> {
    Progress next = work(step, track, std::move(progress), std::move(body), answered, *cancelled);
    return [this, step, next = std::move(next)]() mutable { advance(step, std::move(next)); };
  });
}

Fetch::Progress Fetch::work(Step step, const Track& track, Progress p, std::optional<QByteArray> body, bool answered,
                            const std::atomic<bool>& cancelled) {
  if (cancelled) return p;
  switch (step) {
    case Step::get: {
      std::optional<LRCResult> record;
      if (body) {
        record = decodeRecord(*body);
        answered = record.has_value();  // a 200 that does not decode is no answer
      }
      p.best = std::move(record);
      p.answered = answered;
      break;
    }
    case Step::search: {
      std::optional<QVector<LRCResult>> records;
      if (body) {
        records = decodeRecords(*body);
        answered = records.has_value();
      }
      if (records) {
        const LRCResult* firstKept = nullptr;
        const LRCResult* firstSynced = nullptr;
        for (const LRCResult& r : *records) {
          if (r.duration && !(std::abs(*r.duration - track.duration) < 4)) continue;
          if (!firstKept) firstKept = &r;
          if (r.syncedLyrics) {
            firstSynced = &r;
            break;
          }
        }
        if (firstSynced)
          p.best = *firstSynced;
        else if (firstKept && !p.best)
          p.best = *firstKept;
      }
      p.answered = p.answered && answered;
      break;
    }
    case Step::titleSearch: {
      // This search's answered flag is not used.
      const auto records = body ? decodeRecords(*body) : std::nullopt;
      if (records && !cancelled) {
        const qsizetype i = firstSameSong(*records, track, p.best);
        if (i >= 0) p.best = (*records)[i];
      }
      if (cancelled) return p;
      p.result = finish(p.best, p.answered);
      return p;
    }
  }
  if (p.best && p.best->syncedLyrics && !cancelled) p.result = finish(p.best, p.answered);
  return p;
}

void Fetch::advance(Step step, Progress progress) {
  best_ = std::move(progress.best);
  answered_ = progress.answered;
  if (!progress.result) return ask(step == Step::get ? Step::search : Step::titleSearch);
  request_ = nullptr;
  if (!done_) return;
  Done done = std::move(done_);
  done_ = nullptr;
  done(std::move(*progress.result));
}

Fetch* fetch(const Track& track, Fetch::Done done, QObject* parent) {
  auto* f = new Fetch(track, std::move(done), parent);
  f->start();
  return f;
}

}  // namespace qo::LyricsFetcher
