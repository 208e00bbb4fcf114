/*
 * A local HTTP server that takes uploads and answers them as the test asks. accept hooks up each
 * new socket. read gathers its bytes until the head and the announced body have arrived. check and
 * checkPayload then take the multipart body apart and list every way it departs from the format,
 * storing the result in requests. answer writes the reply in the chosen delivery, with trickle,
 * sendChunks and gzipped making the slow, endless and compressed bodies. Per-connection state
 * lives in socket properties: "received", "answered" and "padded".
 */
#include "EdgeServiceStandIn.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// The multipart boundary an upload must use; check compares the content type and the body's first
// and last lines against it.
const std::string kBoundary = "gc0p4Jq0M2Yt08";

// Lines are split on '\n' alone, so a trailing '\r' stays until trimmed() removes it. Names match
// without regard to case and the first match wins. For example, "Content-Length: 12\r" gives "12".
// A missing header gives an empty array.
QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
  for (const QByteArray& line : head.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) return line.mid(colon + 1).trimmed();
  }
  return {};
}

// Any status not listed gets the phrase "Status".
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

// One piece of a chunked body.
QByteArray chunk(const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; }

// The size of each padding chunk, of each piece of padding fed to deflate, and of deflate's output
// buffer.
constexpr int kChunkBytes = 1 << 16;

}  // namespace

// The file is written first and made owner-only afterwards; a failed chmod throws.
void EdgeServiceStandIn::writeCredentials(const std::string& path) const {
  std::ofstream(path) << "key=" << key_ << "\niv=" << iv_ << "\n";
  if (::chmod(path.c_str(), 0600) != 0) throw std::runtime_error("the credentials file cannot be made private");
}

// The key's and iv's own sizes are passed on. The source owns the filter and the sink it is given,
// so neither is deleted here.
std::string EdgeServiceStandIn::decrypt(const std::string& cipherText, const std::string& key, const std::string& iv) {
  CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher;
  cipher.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                      reinterpret_cast<const CryptoPP::byte*>(iv.data()), iv.size());
  std::string plain;
  CryptoPP::StringSource(cipherText, true,
                         new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(plain)));
  return plain;
}

// Inflates into a 64 KiB buffer per pass and appends whatever was produced. A Z_BUF_ERROR with no
// input left means the stream stopped short, so the loop ends without Z_STREAM_END. Any other
// error code ends the loop as well.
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
  // Bytes left after the stream's end also make it not whole.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) throw std::runtime_error("the stream is not one whole zlib stream");
  return out;
}

// Port 0 lets the system pick a free port, which address() reads back.
EdgeServiceStandIn::EdgeServiceStandIn(std::string key, std::string iv, int headBytes)
    : key_(std::move(key)), iv_(std::move(iv)), headBytes_(headBytes) {
  connect(&server, &QTcpServer::newConnection, this, &EdgeServiceStandIn::accept);
  if (!server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the stand-in service cannot listen");
}

QString EdgeServiceStandIn::address() const { return QString("127.0.0.1:%1").arg(server.serverPort()); }

void EdgeServiceStandIn::accept() {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, this, &EdgeServiceStandIn::connectionClosed);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
  }
}

void EdgeServiceStandIn::read(QTcpSocket* socket) {
  // readyRead may deliver a request in pieces, so bytes build up on the socket until the head's
  // blank line has arrived.
  QByteArray received = socket->property("received").toByteArray() + socket->readAll();
  socket->setProperty("received", received);
  const int headEnd = received.indexOf("\r\n\r\n");
  if (headEnd < 0) return;
  const QByteArray head = received.left(headEnd);
  // Without a Content-Length header this is 0, so the request counts as whole once its head is in.
  const int length = headerValue(head, "Content-Length").toInt();
  const QByteArray body = received.mid(headEnd + 4);
  // "answered" makes each connection get one answer, even if more bytes arrive after it.
  if (body.size() < length || socket->property("answered").toBool()) return;
  socket->setProperty("answered", true);
  // The request is recorded and onRequest runs before any answer is written, so a test can change
  // status, reply or delivery from the callback.
  requests.push_back(check(head, body));
  if (onRequest) onRequest();
  answer(socket);
}

void EdgeServiceStandIn::answer(QTcpSocket* socket) {
  // This head has no framing; each delivery adds its own length, chunking or encoding.
  const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  const QByteArray announced = head + "Content-Length: " + QByteArray::number(reply.size()) + "\r\n\r\n";
  switch (delivery) {
    case Delivery::Silent:
      return;
    case Delivery::Whole:
      socket->write(announced + reply);
      socket->disconnectFromHost();
      return;
    case Delivery::Trickle:
      socket->write(announced);
      trickle(socket, reply);
      return;
    case Delivery::EndlessChunks:
      // The first chunk carries all of the reply but its last byte; for "{}" that is "{". Every
      // bytesWritten then calls sendChunks to send more.
      socket->write(head + "Transfer-Encoding: chunked\r\n\r\n" + chunk(reply.left(reply.size() - 1)));
      connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { sendChunks(socket); });
      return;
    case Delivery::Gzip: {
      const QByteArray body = gzipped();
      socket->write(head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n" + body);
      socket->disconnectFromHost();
      return;
    }
    case Delivery::AnnouncedHuge:
      // Announces a terabyte, sends eight bytes and leaves the connection open.
      socket->write(head + "Content-Length: 1000000000000\r\n\r\n" + reply.left(8));
      return;
  }
}

void EdgeServiceStandIn::trickle(QTcpSocket* socket, const QByteArray& body) {
  // The timer belongs to the socket and dies with it. The count sits in a shared_ptr because the
  // lambda holds a copy that each tick must update.
  auto* timer = new QTimer(socket);
  auto sent = std::make_shared<int>(0);
  connect(timer, &QTimer::timeout, this, [this, socket, timer, body, sent] {
    // Once the client has gone, the timer stops and nothing more is sent.
    if (socket->state() != QAbstractSocket::ConnectedState) return timer->stop();
    socket->write(body.mid((*sent)++, 1));
    emit trickled(*sent);
    if (*sent < body.size()) return;
    timer->stop();
    socket->disconnectFromHost();
  });
  timer->start(trickleIntervalMs);
}

// Keeps about a megabyte queued until the padding has gone, then ends the reply and the body.
void EdgeServiceStandIn::sendChunks(QTcpSocket* socket) {
  // Writes only while under 1 MiB is queued. Padding of 150000 goes out as chunks of 65536, 65536
  // and 18928, then the reply's last byte and the zero-length chunk.
  while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20)) {
    // An unset property reads as 0; -1 marks a finished reply, so later bytesWritten calls return
    // at once.
    const qint64 padded = socket->property("padded").toLongLong();
    if (padded < 0) return;
    if (padded < padding) {
      const qint64 size = std::min<qint64>(kChunkBytes, padding - padded);
      socket->write(chunk(QByteArray(static_cast<int>(size), ' ')));
      socket->setProperty("padded", padded + size);
      continue;
    }
    socket->write(chunk(reply.right(1)) + "0\r\n\r\n");
    socket->setProperty("padded", qint64(-1));
    socket->disconnectFromHost();
  }
}

// The same body as EndlessChunks, but compressed in one gzip stream: the reply without its last
// byte, then the padding, then that byte.
QByteArray EdgeServiceStandIn::gzipped() const {
  z_stream z{};
  // 16 more window bits: the gzip wrapping instead of zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  QByteArray out;
  char buffer[kChunkBytes];
  const auto feed = [&](const QByteArray& data, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    // A completely filled buffer means deflate may hold more output, so it is called again.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, static_cast<int>(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(reply.left(reply.size() - 1), Z_NO_FLUSH);
  const QByteArray spaces(kChunkBytes, ' ');
  for (qint64 left = padding; left > 0; left -= kChunkBytes) feed(spaces.left(static_cast<int>(std::min<qint64>(left, kChunkBytes))), Z_NO_FLUSH);
  // Z_FINISH on the last byte closes the gzip stream.
  feed(reply.right(1), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The method is the text before the first space. Problems build up, but parsing stops at the first
// break in the body's layout, since later offsets depend on it.
EdgeServiceStandIn::Request EdgeServiceStandIn::check(const QByteArray& head, const QByteArray& body) const {
  Request request;
  request.method = head.left(head.indexOf(' '));
  request.contentType = headerValue(head, "Content-Type");
  request.acceptEncoding = headerValue(head, "Accept-Encoding");
  request.body = body;
  auto& problems = request.problems;
  if (request.method != "POST") problems.push_back("method " + request.method.toStdString());
  if (request.contentType != QByteArray::fromStdString("multipart/form-data; boundary=" + kBoundary))
    problems.push_back("content type " + request.contentType.toStdString());

  const std::string text = body.toStdString();
  // The body must be this opening, the file name, partHead, the payload and closing, in that
  // order.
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
  // The size test keeps the closing from overlapping the part header.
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
  // A two-byte little-endian count of encrypted bytes; the bytes 0x40 0x00 give 64. The encrypted
  // head follows it, then the zlib stream.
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
  // The stream's first headBytes_ bytes, padded with '@' up to the next multiple of 16. With the
  // default of 50 bytes that adds 14 '@', making 64. A head that is already a multiple of 16 gains
  // a whole block of sixteen.
  std::string head = stream.substr(0, std::min<std::size_t>(stream.size(), static_cast<std::size_t>(headBytes_)));
  head.append(16 - head.size() % 16, '@');
  try {
    if (decrypt(payload.substr(2, length), key_, iv_) != head)
      problems.push_back("the encrypted head does not decrypt to the stream's head with its padding");
  } catch (const std::exception& e) {
    problems.push_back(std::string("the encrypted head does not decrypt: ") + e.what());
  }
}
