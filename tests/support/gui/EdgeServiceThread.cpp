#include "EdgeServiceThread.h"

EdgeServiceThread::EdgeServiceThread(const std::string& key, const std::string& iv) {
  context.moveToThread(&thread);
  thread.start();
  QMetaObject::invokeMethod(
      &context, [&] { service_ = new EdgeServiceStandIn(key, iv); }, Qt::BlockingQueuedConnection);
}

EdgeServiceThread::~EdgeServiceThread() {
  // Deleting there, before quit, frees the service on the thread that made it.
  QMetaObject::invokeMethod(&context, [this] { delete service_; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

void EdgeServiceThread::configure(const std::function<void(EdgeServiceStandIn&)>& change) {
  QMetaObject::invokeMethod(&context, [&] { change(*service_); }, Qt::BlockingQueuedConnection);
}
