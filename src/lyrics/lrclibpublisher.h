#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "lyrics/puzzlesolver.h"
#include "nowplaying/player.h"

class QNetworkReply;

// Publishes a user's timing to LRCLIB: asks for a proof-of-work puzzle, solves it on
// every core, then sends the song, its plain lyrics and the LRC text with the earned
// token. Requests run on the main thread's network session; the solving runs on
// threads of its own.
namespace qo::LRCLIBPublisher {

// The puzzle LRCLIB hands out.
struct Challenge {
  QString prefix;
  QString target;
};

// What an error answer may carry.
struct ErrorBody {
  std::optional<QString> message;
};

// A failed publish, with the text shown to the user.
struct Failure {
  QString errorDescription;
};

// Texts of the failures.
QString puzzleNotUnderstoodText();  // "LRCLIB sent a puzzle this app doesn't understand."
QString puzzleTooLongText();        // "LRCLIB's puzzle took too long."
QString decodingErrorText();        // an answer that is not the expected JSON
QString timedOutText();             // no answer within the request's time-out

// Both members must be strings; anything else does not decode.
std::optional<Challenge> decodeChallenge(const QByteArray& json);
// A JSON object whose "message" is a string or absent/null.
std::optional<ErrorBody> decodeErrorBody(const QByteArray& json);
// The failure for a non-2xx answer (status 0 when it was not HTTP).
Failure answerFailure(int status, const QByteArray& body);

// The publish body; none when the duration has no whole-second value.
std::optional<QJsonObject> publishBody(const Track& track, const QString& plain, const QString& lrc);
QString publishToken(const QString& prefix, const QString& nonce);

// "<base>/api/..."; none when the build's base address does not make a valid one.
std::optional<QUrl> address(const QString& path);

// The time-out of one request (20 s unless a test changes it) and the largest answer
// read; a larger one is cut off and read as empty.
int requestTimeoutMs();
void setRequestTimeoutMs(int ms);
constexpr qint64 kMaxAnswerBytes = 256 * 1024;

// Solver settings for every publish; tests make the search smaller.
puzzle::Options solverOptions();
void setSolverOptions(const puzzle::Options& options);

// The nonce of a puzzle as decimal text, or the failure. Blocks the calling thread.
struct Solved {
  std::optional<QString> nonce;
  std::optional<Failure> failure;
};
Solved solve(const QString& prefix, const QString& target, const puzzle::Options& options = solverOptions());

// One POST. Deleting it aborts the transfer and drops the callback.
class Post : public QObject {
  Q_OBJECT

 public:
  // done(data of a 2xx answer, or the failure)
  using Done = std::function<void(std::optional<QByteArray> data, std::optional<Failure> failure)>;
  Post(const std::optional<QUrl>& url, const std::optional<QJsonObject>& body, const std::optional<QString>& token,
       Done done, QObject* parent = nullptr);
  ~Post() override;

 private:
  void finished();
  void complete(std::optional<QByteArray> data, std::optional<Failure> failure);

  QPointer<QNetworkReply> reply_;
  Done done_;
  bool tooLarge_ = false;
};

// One whole publish. Deleting it stops the solving (its threads end within a block of
// nonces) and the requests; no callback comes after that. Quitting the application
// deletes it.
class Publish : public QObject {
  Q_OBJECT

 public:
  // done(none on success, else the failure)
  using Done = std::function<void(std::optional<Failure>)>;
  Publish(const Track& track, const QString& plain, const QString& lrc, Done done, QObject* parent = nullptr);
  ~Publish() override;

  void start();

 private:
  void onChallenge(std::optional<QByteArray> data, std::optional<Failure> failure);
  void onSolved(const Challenge& challenge, puzzle::Outcome outcome);
  void complete(std::optional<Failure> failure);
  void stopSolving();

  Track track_;
  QString plain_;
  QString lrc_;
  std::optional<QJsonObject> body_;
  Done done_;
  QPointer<Post> post_;
  std::unique_ptr<puzzle::Search> search_;
};

// Starts a publish; `done` runs on the main thread unless the returned object (a child
// of `parent`) is deleted first. It deletes itself after `done`.
Publish* publish(const Track& track, const QString& plain, const QString& lrc, Publish::Done done,
                 QObject* parent = nullptr);

}  // namespace qo::LRCLIBPublisher
