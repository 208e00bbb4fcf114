#include "EdgeServiceStandIn.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

const std::string kBoundary = "gc0p4Jq0M2Yt08";

QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
  for (const QByteArray& line : head.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) return line.mid(colon + 1).trimmed();
  }
  return {};
}

QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::string EdgeServiceStandIn::decrypt(const std::string& cipherText, const std::string& key, const std::string& iv) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
  cipher.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                      reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
  std::string plain;
  CryptoPP::StringSource(cipherText, true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(plain)));
  return plain;
}

std::string EdgeServiceStandIn::inflate(const std::string& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = ::inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) throw std::runtime_error("the stream is not one whole zlib stream");
  return out;
}

EdgeServiceStandIn::EdgeServiceStandIn(std::string key, std::string iv, int headBytes)
    : key_(std::move(key)), iv_(std::move(iv)), headBytes_(headBytes) {
  connect(&server, &QTcpServer::newConnection, this, &EdgeServiceStandIn::accept);
  if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the stand-in service cannot listen");
}

QString EdgeServiceStandIn::address() const { return QString("127.0.0.1:%1").arg(server.serverPort()); }

void EdgeServiceStandIn::accept() {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
  }
}

void EdgeServiceStandIn::read(QTcpSocket* socket) {
  QByteArray received = socket->property("received").toByteArray() + socket->readAll();
  socket->setProperty("received", received);
  const int headEnd = received.indexOf("\r\n\r\n");
  if (headEnd < 0) return;
  const QByteArray head = received.left(headEnd);
  const int length = headerValue(head, "Content-Length").toInt();
  const QByteArray body = received.mid(headEnd + 4);
  if (body.size() < length || socket->property("answered").toBool()) return;
  socket->setProperty("answered", true);
  requests.push_back(check(head, body));
  if (onRequest) onRequest();
  if (silent) return;
  QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
  answer += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.size()) +
            "\r\nConnection: close\r\n\r\n" + reply;
  socket->write(answer);
  socket->disconnectFromHost();
}

EdgeServiceStandIn::Request EdgeServiceStandIn::check(const QByteArray& head, const QByteArray& body) const {
  Request request;
  request.method = head.left(head.indexOf(' '));
  request.contentType = headerValue(head, "Content-Type");
  request.body = body;
  auto& problems = request.problems;
  if (request.method != "POST") problems.push_back("method " + request.method.toStdString());
  if (request.contentType != QByteArray::fromStdString("multipart/form-data; boundary=" + kBoundary))
    problems.push_back("content type " + request.contentType.toStdString());

  const std::string text = body.toStdString();
  const std::string opening = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  const std::string partHead = "\"\r\nContent-Type: image\r\n\r\n";
  const std::string closing = "\r\n--" + kBoundary + "\r\n\r\n";
  if (text.compare(0, opening.size(), opening) != 0) {
    problems.push_back("the body does not open with the boundary and the part's header");
    return request;
  }
  const std::size_t nameEnd = text.find(partHead, opening.size());
  if (nameEnd == std::string::npos) {
    problems.push_back("the part's header does not end as the format says");
    return request;
  }
  request.fileName = text.substr(opening.size(), nameEnd - opening.size());
  if (text.size() < nameEnd + partHead.size() + closing.size() ||
      text.compare(text.size() - closing.size(), closing.size(), closing) != 0) {
    problems.push_back("the body does not end with CRLF, the boundary line and two CRLFs");
    return request;
  }
  const std::size_t payloadStart = nameEnd + partHead.size();
  checkPayload(text.substr(payloadStart, text.size() - closing.size() - payloadStart), request);
  return request;
}

void EdgeServiceStandIn::checkPayload(const std::string& payload, Request& request) const {
  auto& problems = request.problems;
  if (payload.size() < 2) {
    problems.push_back("no length field");
    return;
  }
  const std::size_t length =
      static_cast<unsigned char>(payload[0]) | static_cast<std::size_t>(static_cast<unsigned char>(payload[1])) << 8;
  if (length % 16 != 0 || length < 32 || payload.size() < 2 + length) {
    problems.push_back("length field " + std::to_string(length));
    return;
  }
  const std::string stream = payload.substr(2 + length);
  try {
    request.fileBytes = inflate(stream);
  } catch (const std::exception& e) {
    problems.push_back(e.what());
  }
  if (request.fileBytes != expectedFile) problems.push_back("the stream does not inflate to the picture file");
  std::string head = stream.substr(0, std::min<std::size_t>(stream.size(), static_cast<std::size_t>(headBytes_)));
  head.append(16 - head.size() % 16, '@');
  try {
    if (decrypt(payload.substr(2, length), key_, iv_) != head)
      problems.push_back("the encrypted head does not decrypt to the stream's head with its padding");
  } catch (const std::exception& e) {
    problems.push_back(std::string("the encrypted head does not decrypt: ") + e.what());
  }
}
