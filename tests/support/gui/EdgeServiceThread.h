#pragma once

#include "EdgeServiceStandIn.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <string>

// The stand-in edge service on a thread of its own, for tests and benchmarks whose GUI thread must
// not serve it: it reads requests and writes replies while the GUI thread is busy or blocked.
class EdgeServiceThread {
public:
  EdgeServiceThread(const std::string& key, const std::string& iv);
  ~EdgeServiceThread();

  // Runs change with the service on the service's thread and returns once it has run. The
  // service's members are read and written there only.
  void configure(const std::function<void(EdgeServiceStandIn&)>& change);
  // The service itself, for connections to its signals (emitted on the service's thread).
  EdgeServiceStandIn* service() const { return service_; }

private:
  QThread thread;
  QObject context;
  EdgeServiceStandIn* service_ = nullptr;
};
