#include "OrvaneApplication.h"

#include "CurrentFailure.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QScopeGuard>

#include <csignal>
#include <iostream>

OrvaneApplication::OrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Under a limit on the size of a file (ulimit -f) the kernel ends a process whose write passes it,
  // with SIGXFSZ, unless the process ignores that signal: the write then fails with EFBIG, as one to
  // a full disk does, and the save in question says so and keeps the file it would have replaced.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool OrvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Even the report may not find the memory it needs; the command has failed either way.
    try {
      commandFailed(reasonOfCurrentException());
    } catch (...) {
      std::cerr << "A command failed and could not be reported." << std::endl;
    }
    return false;
  }
}

QString OrvaneApplication::reasonOfCurrentException() {
  const ov::Failure failure = ov::currentFailure();
  switch (failure.kind) {
    case ov::Failure::OutOfMemory:
      return tr("There is not enough memory for it.");
    case ov::Failure::ImageLibrary:
      return tr("The image library reported: %1").arg(QString::fromStdString(failure.message));
    case ov::Failure::Other:
      return QString::fromLocal8Bit(failure.message.c_str());
    case ov::Failure::Unknown:
      break;
  }
  return tr("An unexpected error occurred.");
}

// The box waits for the event loop: the failing event has unwound by then, with the memory it held.
void OrvaneApplication::commandFailed(const QString& reason) {
  std::cerr << "A command failed: " << reason.toStdString() << std::endl;
  if (failureReported_) return;
  failure_ = reason;
  failureReported_ = true;
  QMetaObject::invokeMethod(this, &OrvaneApplication::showFailure, Qt::QueuedConnection);
}

void OrvaneApplication::showFailure() {
  // Later failures are shown again once this box has closed.
  const auto reopen = qScopeGuard([this] { failureReported_ = false; });
  try {
    QMessageBox box(QMessageBox::Critical, tr("Command failed"),
                    tr("The command could not be completed. %1\nThe program goes on with the scene as the command "
                       "left it.")
                        .arg(failure_),
                    QMessageBox::Ok, activeWindow());
    // The reason may quote outside text (an error message): never rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  } catch (...) {
    // A box that cannot be made has only standard error, where the failure is already written; its
    // own failure is not reported again.
  }
}
