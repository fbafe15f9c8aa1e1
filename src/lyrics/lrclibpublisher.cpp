/*
 * Publishes a song's lyrics to LRCLIB in three steps: it requests a challenge, solves the
 * challenge's puzzle on worker threads, then posts the lyrics with a token built from the
 * solution. publish() creates a Publish and starts it. Each step sends one request through a Post,
 * whose callback leads to the next step. A Publish reports its outcome through its callback at
 * most once and then deletes itself. The request time-out and the solver options are shared across
 * threads, through an atomic and a mutex respectively.
 */
#include "lyrics/lrclibpublisher.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>
#include <mutex>

#include "lyrics/lyricsfetcher.h"
#include "lyrics/timingstore.h"
#include "state/appinfo.h"

namespace qo::LRCLIBPublisher {

namespace {

// Default time-out of 20,000 ms; the atomic lets any thread read or change it.
std::atomic<int> timeoutMs{20000};

std::mutex optionsMutex;
// A function-local static, read and written only under optionsMutex.
puzzle::Options& optionsStorage() {
  static puzzle::Options o;
  return o;
}

// Malformed JSON and a top-level value that is not an object, such as an array, both give nothing.
std::optional<QJsonObject> jsonObject(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

QString badAddressText() { return QStringLiteral("LRCLIB's address in this build is not valid."); }

}  // namespace

QString puzzleNotUnderstoodText() { return QStringLiteral("LRCLIB sent a puzzle this app doesn't understand."); }
QString puzzleTooLongText() { return QStringLiteral("LRCLIB's puzzle took too long."); }
QString decodingErrorText() {
  return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}
QString timedOutText() { return QStringLiteral("The request timed out."); }

// Both fields must be strings; any other fields are ignored.
std::optional<Challenge> decodeChallenge(const QByteArray& json) {
  const auto o = jsonObject(json);
  if (!o) return std::nullopt;
  const QJsonValue prefix = o->value(QLatin1String("prefix"));
  const QJsonValue target = o->value(QLatin1String("target"));
  if (!prefix.isString() || !target.isString()) return std::nullopt;
  return Challenge{prefix.toString(), target.toString()};
}

std::optional<ErrorBody> decodeErrorBody(const QByteArray& json) {
  const auto o = jsonObject(json);
  if (!o) return std::nullopt;
  const QJsonValue m = o->value(QLatin1String("message"));
  // A missing or null message is still a valid error body, only without text; a message of any
  // other non-string type makes the body unreadable.
  if (m.isUndefined() || m.isNull()) return ErrorBody{};
  if (!m.isString()) return std::nullopt;
  return ErrorBody{m.toString()};
}

// Prefers the server's own message, adding a full stop if it has none, so "Not found" becomes "Not
// found.". Otherwise the status is named, for example "LRCLIB answered with error 404.".
Failure answerFailure(int status, const QByteArray& body) {
  if (const auto e = decodeErrorBody(body); e && e->message) {
    QString text = *e->message;
    if (!text.endsWith(u'.')) text += u'.';
    return {text};
  }
  return {QStringLiteral("LRCLIB answered with error ") + QString::number(status) + u'.'};
}

std::optional<QJsonObject> publishBody(const Track& track, const QString& plain, const QString& lrc) {
  const auto seconds = roundedSeconds(track.duration);
  // No body when the duration cannot be turned into whole seconds, so such a song is never sent.
  if (!seconds) return std::nullopt;
  QJsonObject o;
  o.insert(QStringLiteral("trackName"), track.name);
  o.insert(QStringLiteral("artistName"), track.artist);
  o.insert(QStringLiteral("albumName"), track.album);
  o.insert(QStringLiteral("duration"), double(*seconds));
  o.insert(QStringLiteral("plainLyrics"), plain);
  o.insert(QStringLiteral("syncedLyrics"), lrc);
  return o;
}

// Example: prefix "abc" and nonce "12345" give "abc:12345".
QString publishToken(const QString& prefix, const QString& nonce) { return prefix + u':' + nonce; }

// Only an http or https base with a host is accepted. Its trailing slash is stripped so that
// appending "/api/publish" does not double the slash, and strict parsing rejects a malformed
// result.
std::optional<QUrl> address(const QString& path) {
  const QUrl base = LyricsFetcher::baseURL();
  if (!base.isValid() || base.host().isEmpty() ||
      (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")))
    return std::nullopt;
  QUrl url = QUrl::fromEncoded(base.toEncoded(QUrl::StripTrailingSlash) + path.toLatin1(), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

int requestTimeoutMs() { return timeoutMs.load(); }
void setRequestTimeoutMs(int ms) { timeoutMs.store(ms); }

// Returns a copy taken under the lock, so the caller never shares the stored options.
puzzle::Options solverOptions() {
  std::lock_guard lock(optionsMutex);
  return optionsStorage();
}

void setSolverOptions(const puzzle::Options& options) {
  std::lock_guard lock(optionsMutex);
  optionsStorage() = options;
}

// Solves on the calling thread. An unreadable target and a search that finds no nonce get
// different failure texts.
Solved solve(const QString& prefix, const QString& target, const puzzle::Options& options) {
  const auto t = puzzle::parseTarget(target);
  if (!t) return {std::nullopt, Failure{puzzleNotUnderstoodText()}};
  const puzzle::Outcome out = puzzle::solve(prefix.toUtf8(), *t, options);
  if (out.nonce) return {QString::number(*out.nonce), std::nullopt};
  return {std::nullopt, Failure{puzzleTooLongText()}};
}

// --- One POST --------------------------------------------------------------------------

Post::Post(const std::optional<QUrl>& url, const std::optional<QJsonObject>& body, const std::optional<QString>& token,
           Done done, QObject* parent)
    : QObject(parent), done_(std::move(done)) {
  // The missing-address failure is reported through the event loop, so the callback never runs
  // inside the constructor.
  if (!url) {
    QMetaObject::invokeMethod(
        this, [this] { complete(std::nullopt, Failure{badAddressText()}); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest req = sessionRequest(*url, CachePolicy::protocolDefault);
  req.setTransferTimeout(requestTimeoutMs());
  req.setHeader(QNetworkRequest::UserAgentHeader, LyricsFetcher::userAgent());
  if (token) req.setRawHeader("X-Publish-Token", token->toUtf8());
  QByteArray data;
  if (body) {
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    data = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  // Without a body the request is still sent as a POST, just with no content.
  reply_ = body ? sharedSession().post(req, data) : sharedSession().sendCustomRequest(req, "POST");
  connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    // Aborts once the received bytes or the announced total pass the cap. tooLarge_ separates that
    // abort from the one the transfer time-out causes.
    if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
      tooLarge_ = true;
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::finished, this, &Post::finished);
}

Post::~Post() {
  if (reply_) {
    // Disconnecting first keeps the abort's finished signal from calling back into an object being
    // destroyed.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void Post::finished() {
  QNetworkReply* reply = reply_;
  reply->deleteLater();
  // Cleared before completing so the destructor does not abort a reply that has already finished.
  reply_ = nullptr;
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusValue.isValid()) {
    // No HTTP answer at all: the transport's own description. Our transfer time-out is
    // the only thing besides the size cap that cancels a request.
    if (reply->error() == QNetworkReply::NoError) return complete(std::nullopt, answerFailure(0, {}));
    if (reply->error() == QNetworkReply::OperationCanceledError && !tooLarge_)
      return complete(std::nullopt, Failure{timedOutText()});
    return complete(std::nullopt, Failure{reply->errorString()});
  }
  const int status = statusValue.toInt();
  // A cut-off answer is read as empty; its status still decides.
  const QByteArray body = tooLarge_ ? QByteArray() : reply->readAll();
  if (status >= 200 && status <= 299) {
    // An answer that broke off midway is a transport failure, not data.
    if (!tooLarge_ && reply->error() != QNetworkReply::NoError)
      return complete(std::nullopt, Failure{reply->errorString()});
    return complete(body, std::nullopt);
  }
  // A status outside 200–299 with {"message":"Too many requests"} becomes "Too many requests.".
  complete(std::nullopt, answerFailure(status, body));
}

void Post::complete(std::optional<QByteArray> data, std::optional<Failure> failure) {
  if (!done_) return;
  // The callback is moved out and cleared before it is called, so it runs at most once and may
  // delete this Post.
  Done done = std::move(done_);
  done_ = nullptr;
  done(std::move(data), std::move(failure));
}

// --- One publish -----------------------------------------------------------------------

Publish::Publish(const Track& track, const QString& plain, const QString& lrc, Done done, QObject* parent)
    : QObject(parent), track_(track), plain_(plain), lrc_(lrc), done_(std::move(done)) {
  // Quitting stops the solving at once instead of waiting for it.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &Publish::stopSolving);
}

Publish::~Publish() {
  search_.reset();  // joins the workers before anything they could post to goes away
  delete post_;
}

// Clearing done_ makes any later step finish without reporting.
void Publish::stopSolving() {
  search_.reset();
  delete post_;
  done_ = nullptr;
}

void Publish::start() {
  // The body is built first, so a song without a usable length fails before any request or
  // solving.
  body_ = publishBody(track_, plain_, lrc_);
  if (!body_) {
    // Checked before any solving: such a song is never sent.
    QMetaObject::invokeMethod(
        this, [this] { complete(Failure{QStringLiteral("This song has no length LRCLIB could use.")}); },
        Qt::QueuedConnection);
    return;
  }
  post_ = new Post(
      address(QStringLiteral("/api/request-challenge")), std::nullopt, std::nullopt,
      [this](std::optional<QByteArray> data, std::optional<Failure> failure) { onChallenge(std::move(data), failure); },
      this);
}

void Publish::onChallenge(std::optional<QByteArray> data, std::optional<Failure> failure) {
  // Forgets the finished Post; it stays a child of this object and is freed with it.
  post_ = nullptr;
  if (failure) return complete(failure);
  // A missing answer decodes as empty bytes and fails as unreadable data.
  const auto challenge = decodeChallenge(data.value_or(QByteArray()));
  if (!challenge) return complete(Failure{decodingErrorText()});
  const auto target = puzzle::parseTarget(challenge->target);
  if (!target) return complete(Failure{puzzleNotUnderstoodText()});
  // The callback copies the challenge because the search outlives this call; its result is sent
  // back to this object's thread through the event loop.
  search_ = std::make_unique<puzzle::Search>(
      challenge->prefix.toUtf8(), *target, solverOptions(), [this, c = *challenge](puzzle::Outcome out) {
        // On a worker thread; the object is alive, since its destructor joins the workers.
        QMetaObject::invokeMethod(this, [this, c, out] { onSolved(c, out); }, Qt::QueuedConnection);
      });
}

void Publish::onSolved(const Challenge& challenge, puzzle::Outcome outcome) {
  // The search has produced its outcome; resetting it releases the workers on this thread.
  search_.reset();
  if (!done_) return;  // stopped meanwhile
  if (!outcome.nonce) return complete(Failure{puzzleTooLongText()});
  // The second request carries the lyrics and the token "prefix:nonce" built from the solved
  // nonce.
  post_ = new Post(
      address(QStringLiteral("/api/publish")), body_,
      publishToken(challenge.prefix, QString::number(*outcome.nonce)),
      [this](std::optional<QByteArray>, std::optional<Failure> failure) {
        post_ = nullptr;
        complete(failure);
      },
      this);
}

// Whether or not a callback is still set, the object schedules its own deletion, so every path
// through the steps ends here.
void Publish::complete(std::optional<Failure> failure) {
  if (done_) {
    Done done = std::move(done_);
    done_ = nullptr;
    done(std::move(failure));
  }
  deleteLater();
}

// The returned object deletes itself after it completes, so the pointer is valid only until the
// callback has run.
Publish* publish(const Track& track, const QString& plain, const QString& lrc, Publish::Done done, QObject* parent) {
  auto* p = new Publish(track, plain, lrc, std::move(done), parent);
  p->start();
  return p;
}

}  // namespace qo::LRCLIBPublisher
