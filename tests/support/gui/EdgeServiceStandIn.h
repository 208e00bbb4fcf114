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
// inflating to the expected picture file) and answers with the status and body it is given, or
// not at all.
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

  // One request as it arrived, and what was wrong with it (empty when it matched the format).
  struct Request {
    QByteArray method;
    QByteArray contentType;
    QByteArray body;
    std::string fileName;   // the part's file name as written
    std::string fileBytes;  // the inflated zlib stream
    std::vector<std::string> problems;
  };
  std::vector<Request> requests;

  // The picture file the upload must carry.
  std::string expectedFile;
  // The answer: HTTP status and JSON body; silent keeps the connection open without an answer.
  int status = 200;
  QByteArray reply = "{}";
  bool silent = false;
  // Called when a request has been read, before it is answered.
  std::function<void()> onRequest;

private:
  void accept();
  void read(QTcpSocket* socket);
  Request check(const QByteArray& head, const QByteArray& body) const;
  void checkPayload(const std::string& payload, Request& request) const;

  QTcpServer server;
  std::string key_;
  std::string iv_;
  int headBytes_;
};
