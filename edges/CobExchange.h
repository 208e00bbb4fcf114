#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <opencv2/core.hpp>

#include <atomic>
#include <memory>
#include <string>

class QThread;

// What one request to the edge-detection service needs: the picture file to upload, the upload's
// credentials, the service's address and what bounds the exchange.
struct CobRequest {
  std::string picturePath;
  std::string server;  // host:port
  int headBytes = 0;   // see cobPayloadOfStream
  std::string key;     // 32 bytes
  std::string iv;      // 16 bytes
  cv::Size pictureSize;  // the size of the probabilities, and what bounds the reply's size
  int timeoutMs = 0;     // for the whole request, from its start (the upload's preparation) to the reply's last byte
};

// The edge window's exchange with the edge-detection service, handled on a thread of its own so
// that no byte of a large reply passes through the GUI thread: the upload prepared from the
// picture file (a regular file only, never waited on), the request posted under one deadline for
// the whole of it from the moment it is made, the reply taken while it is no larger than its bound
// (the network layer holds no more than that either), then read into the edge probabilities. Only the outcome comes
// back to the thread this object lives on. One request is pending at a time; each has a thread of
// its own, which ends with the request, when it is aborted or when this object goes (it is joined
// then).
class CobExchange : public QObject {
  Q_OBJECT
public:
  explicit CobExchange(QObject* parent = nullptr);
  ~CobExchange() override;

  // Gives up any pending request and starts this one; false when its thread could not be started
  // (nothing is pending then). Throws std::bad_alloc when there is no memory for it.
  bool start(const CobRequest& request);
  // Gives up the pending request, if any: nothing of it is delivered any more, its connection is
  // closed and its thread ends soon after, without being waited for.
  void abort();
  bool pending() const;

signals:
  // The reply has come whole and is being read. Emitted on the exchange's thread: a receiver living
  // on another thread has it queued.
  void replyReceived();
  // The outcome of the pending request, on this object's thread. probabilities: 64-bit float, the
  // request's picture size, row 0 = top row. reason: the text the user is shown.
  void succeeded(cv::Mat probabilities);
  void failed(QString reason);

private:
  // Emits the outcome of the request whose flag is cancelled, unless it has been given up.
  void deliver(const std::shared_ptr<std::atomic<bool>>& cancelled, bool success, const cv::Mat& probabilities,
               const QString& reason);

  QPointer<QThread> thread;
  // Set for the pending request; making it true tells its work to stop where it can.
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// The upload of the picture file at picturePath (see cobPayloadOfStream). Only a regular file of at
// most 1 GiB is read, never waited on; a missing or unreadable file, and anything else at that
// path, gives the payload of no bytes.
QByteArray cobPayloadOfFile(const std::string& picturePath, int headBytes, const std::string& key,
                            const std::string& iv);
