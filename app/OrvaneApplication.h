#pragma once

#include <QApplication>
#include <QString>

// The program's application object. Every event the program handles (the main window's actions,
// the canvas's commands and the tools' mouse, wheel and key input among them) is delivered
// through notify, so that is where an exception a command lets out ends the command instead of
// the program: an allocation that failed (std::bad_alloc), an error of the image library or any
// other. The event then counts as not handled, the process and the scene stay as the command left
// them, and once the command has unwound a message box says that it could not be completed and
// why. Failures that come while that box is open are not shown again, so a command that keeps
// failing (a paint, say) cannot stack boxes.
// Made once, at the start of the process, it also sets what the process does on the signals that
// concern it as a whole: a write past a limit on the size of a file fails instead of ending it.
class OrvaneApplication : public QApplication {
  Q_OBJECT
public:
  OrvaneApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

private:
  // The reason a failure of a command gives the user, from the exception that ended it (called
  // while an exception is being handled).
  static QString reasonOfCurrentException();
  void commandFailed(const QString& reason);
  void showFailure();

  QString failure_;
  bool failureReported_ = false;
};
