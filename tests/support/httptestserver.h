#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace qo::test {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) whose answers a test scripts per
// path: status, headers, body, a delay before answering, or a dropped connection.
// Every request is recorded. Main thread only.
class HttpTestServer : public QObject {
  Q_OBJECT

 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool drop = false;  // close the connection without answering
    bool endless = false;  // no length; the body is sent again and again until the client leaves

    static Answer json(const QByteArray& body, int status = 200) { return {status, body, {{"Content-Type", "application/json"}}}; }
    static Answer withStatus(int status) { return {status, {}, {}}; }
    Answer& header(const QByteArray& name, const QByteArray& value) {
      headers.append({name, value});
      return *this;
    }
  };

  struct Request {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent
    QMap<QByteArray, QByteArray> headers;  // names lowercased
    QByteArray body;
    QString path() const;
    // The decoded value of a query item (empty when missing).
    QString query(const QString& name) const;
  };

  explicit HttpTestServer(QObject* parent = nullptr);

  QUrl baseURL() const;  // http://127.0.0.1:<port>

  // Answers for a path, given in turn; the last one repeats. Paths without a script
  // answer 404.
  void script(const QString& path, QList<Answer> answers);
  void clear();

  const QList<Request>& requests() const { return requests_; }
  int count(const QString& path) const;

 private:
  void accept();

  QTcpServer server_;
  QMap<QString, QList<Answer>> scripts_;
  QList<Request> requests_;
};

}  // namespace qo::test
