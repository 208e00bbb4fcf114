#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

class QFileDialog;
class QWidget;

// Answers a file dialog with the file name, as typed into its name box, and accepts it as soon as
// the event loop runs again (a file that exists is then confirmed in a box, answered as any other).
// QFileDialog::selectFile leaves the name box alone once it has the keyboard focus, which a shown
// dialog gets at some moment of its own: the name is typed in directly.
void chooseFile(QFileDialog* dialog, const QString& file);

// Waits, for up to three seconds, until the answerer has closed a window that a command opened;
// whether it was closed.
bool waitUntilHidden(const QWidget* window);

// Answers the application's modal windows while a test drives code that opens them.
// Every few milliseconds it looks at QApplication::activeModalWidget(); when there is one, it
// records its title and text and hands it to the answer function (by default answerDefault). The
// waiting window ("WaitingWidget") is left alone: it asks nothing and its owner hides it.
class ModalAnswerer : public QObject {
  Q_OBJECT
public:
  using Answer = std::function<void(QWidget* modal)>;

  ModalAnswerer();
  explicit ModalAnswerer(Answer answer);

  // Answers the next windows with answer; an empty function restores the default answers.
  void setAnswer(Answer answer) { answer_ = std::move(answer); }

  // "title|text" of every modal window answered, in order.
  QStringList seen;

  // A message box gets its "Yes", else its default button, else "Ok"; the edge window is
  // confirmed with its Ok (Canny at the threshold it shows, 30 when just opened); any other
  // dialog is accepted; any other window is hidden. Answer functions may end with it.
  static void answerDefault(QWidget* modal);
  // An answer that clicks the button (a QMessageBox::StandardButton) of the message boxes that
  // have it and answers every other window by default.
  static Answer clicking(int button);

private:
  void poll();

  Answer answer_;
  QTimer timer_;
};
