#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <string>
#include <vector>

class QTcpSocket;

// A stand-in for the edge-detection service: an HTTP server on 127.0.0.1 at a free port, living as
// long as the object, on the test's own event loop. It reads each request whole, checks it against
// the upload format (method, content type, boundary, the body's byte layout, the payload's length
// field, the encrypted head decrypting to the zlib stream's head with its "@" padding, the stream
// inflating to the expected picture file) and answers with the status and body it is given, in
// the way it is told: whole, not at all, or as a hostile server would.
class EdgeServiceStandIn : public QObject {
  Q_OBJECT
public:
  // key and iv decrypt the head; headBytes is the number of encrypted stream bytes expected.
  EdgeServiceStandIn(std::string key, std::string iv, int headBytes = 50);

  // "127.0.0.1:<port>", the form of the service address setting.
  QString address() const;

  // AES-256-CBC decryption with PKCS #7 padding removed; throws on a wrong key or padding.
  static std::string decrypt(const std::string& cipherText, const std::string& key, const std::string& iv);
  // The bytes a zlib stream inflates to; throws unless the bytes are exactly one whole stream.
  static std::string inflate(const std::string& stream);

  // Writes the credentials file the program reads (key and iv lines), readable by its owner alone.
  void writeCredentials(const std::string& path = "cob-credentials") const;

  // One request as it arrived, and what was wrong with it (empty when it matched the format).
  struct Request {
    QByteArray method;
    QByteArray contentType;
    QByteArray body;
    QByteArray acceptEncoding;
    std::string fileName;   // the part's file name as written
    std::string fileBytes;  // the inflated zlib stream
    std::vector<std::string> problems;
  };
  std::vector<Request> requests;

  // The picture file the upload must carry.
  std::string expectedFile;
  // The answer: HTTP status and JSON body, delivered as delivery says.
  int status = 200;
  QByteArray reply = "{}";
  enum class Delivery {
    Whole,          // at once, with its Content-Length
    Silent,         // no answer; the connection stays open
    Trickle,        // the headers at once, then the body one byte every trickleIntervalMs
    EndlessChunks,  // chunked: the reply with padding white space before its last byte, sent as fast
                    // as the client reads it, in chunks of 64 KiB
    Gzip,           // Content-Encoding gzip: the compressed reply with padding white space before
                    // its last byte, whatever the client asked for
    AnnouncedHuge,  // headers announcing a terabyte, then nothing
  };
  Delivery delivery = Delivery::Whole;
  int trickleIntervalMs = 50;
  qint64 padding = 0;
  // Called when a request has been read, before it is answered.
  std::function<void()> onRequest;

signals:
  // A trickled body's bytes sent so far.
  void trickled(int sent);
  // A client's connection has ended.
  void connectionClosed();

private:
  void accept();
  void read(QTcpSocket* socket);
  Request check(const QByteArray& head, const QByteArray& body) const;
  void checkPayload(const std::string& payload, Request& request) const;
  void answer(QTcpSocket* socket);
  void trickle(QTcpSocket* socket, const QByteArray& body);
  void sendChunks(QTcpSocket* socket);
  QByteArray gzipped() const;

  QTcpServer server;
  std::string key_;
  std::string iv_;
  int headBytes_;
};
