/*
 * Serves scripted HTTP answers to tests over loopback: accept wires each new socket to a handler
 * that buffers bytes until a whole request has arrived, records it, picks the next scripted answer
 * for its path and writes it at once or after a delay. Request decodes its recorded target only
 * when asked.
 */
#include "httptestserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace qo::test {

namespace {

// Only the text of the status line; codes not listed still send their number, followed by a
// generic word.
QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

QString HttpTestServer::Request::path() const {
  const qsizetype q = target.indexOf('?');
  return QString::fromLatin1(q < 0 ? target : target.left(q));
}

// Items are split on '&' and keys percent-decoded before comparing; the first match wins, and a
// key with no '=' gives an empty value.
QString HttpTestServer::Request::query(const QString& name) const {
  const qsizetype q = target.indexOf('?');
  if (q < 0) return {};
  for (const QByteArray& item : target.mid(q + 1).split('&')) {
    const qsizetype eq = item.indexOf('=');
    const QByteArray key = eq < 0 ? item : item.left(eq);
    if (QString::fromUtf8(QByteArray::fromPercentEncoding(key)) == name)
      return QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : item.mid(eq + 1)));
  }
  return {};
}

HttpTestServer::HttpTestServer(QObject* parent) : QObject(parent) {
  // Port 0 lets the system pick a free port, which baseURL reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::accept);
}

QUrl HttpTestServer::baseURL() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void HttpTestServer::script(const QString& path, QList<Answer> answers) { scripts_[path] = std::move(answers); }

void HttpTestServer::clear() {
  scripts_.clear();
  requests_.clear();
}

int HttpTestServer::count(const QString& path) const {
  int n = 0;
  for (const Request& r : requests_) n += r.path() == path;
  return n;
}

void HttpTestServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Each connection has its own buffer, shared into the handler so bytes from several reads
    // accumulate.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      Request req;
      // Header lines end in \r\n; splitting on '\n' leaves a '\r' that trimmed removes.
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      req.method = first.value(0);
      req.target = first.value(1);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
      // Wait for the whole body when the request has one.
      const qsizetype length = req.headers.value("content-length", "0").toLongLong();
      // Returns until the whole body is in; a request without Content-Length is taken to have
      // none.
      if (buffer->size() < end + 4 + length) return;
      req.body = buffer->mid(end + 4, length);
      buffer->remove(0, end + 4 + length);
      requests_.append(req);

      Answer answer = Answer::withStatus(404);
      auto it = scripts_.find(req.path());
      // A script with several answers is used up one per request and its last answer repeats, so
      // [503, 200] gives 503 and then 200 for every later request.
      if (it != scripts_.end() && !it->isEmpty()) answer = it->size() > 1 ? it->takeFirst() : it->first();

      // Lets a delayed answer notice a socket deleted after its client disconnected.
      QPointer<QTcpSocket> s(socket);
      auto respond = [s, answer] {
        if (!s) return;
        if (answer.drop) {
          s->abort();
          return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
        if (!answer.endless) out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (answer.endless && !answer.body.isEmpty()) {
          QTcpSocket* raw = s;
          const QByteArray body = answer.body;
          // Each completed write queues another copy while fewer than four copies wait, so the
          // body streams without end yet the backlog stays bounded.
          QObject::connect(raw, &QTcpSocket::bytesWritten, raw, [raw, body] {
            if (raw->state() == QAbstractSocket::ConnectedState && raw->bytesToWrite() < 4 * body.size()) raw->write(body);
          });
          s->write(out + body);
          return;
        }
        out += answer.body;
        s->write(out);
        s->disconnectFromHost();
      };
      if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, respond);
      else
        respond();
    });
  }
}

}  // namespace qo::test
