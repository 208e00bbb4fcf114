#include "ModalAnswerer.h"

#include "CannyParamWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

bool waitUntilHidden(const QWidget* window) {
  for (int i = 0; i < 300 && window->isVisible(); ++i) QTest::qWait(10);
  return !window->isVisible();
}

void chooseFile(QFileDialog* dialog, const QString& file) {
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (name)
    name->setText(file);
  else
    dialog->selectFile(file);
  // QFileDialog::accept, which checks the name, is reached through the public QDialog slot. It is
  // called from the event loop: for a file that exists the dialog asks in a box of its own whether
  // to replace it, which the answerer can only answer once it is back in the loop.
  QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
}

ModalAnswerer::ModalAnswerer() : ModalAnswerer(Answer{}) {}

ModalAnswerer::ModalAnswerer(Answer answer) : answer_(std::move(answer)) {
  connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
  timer_.start(20);
}

void ModalAnswerer::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // The waiting window asks nothing: its owner hides it when the work is done.
  if (modal->objectName() == QLatin1String("WaitingWidget")) return;
  auto* box = qobject_cast<QMessageBox*>(modal);
  seen << modal->windowTitle() + "|" + (box ? box->text() : QString());
  if (answer_)
    answer_(modal);
  else
    answerDefault(modal);
}

void ModalAnswerer::answerDefault(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    QAbstractButton* button = box->button(QMessageBox::Yes);
    if (!button) button = static_cast<QAbstractButton*>(box->defaultButton());
    if (!button) button = box->button(QMessageBox::Ok);
    if (button) {
      button->click();
      return;
    }
    box->done(0);
    return;
  }
  if (auto* edges = qobject_cast<CannyParamWidget*>(modal)) {
    edges->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->accept();
    return;
  }
  modal->hide();
}

ModalAnswerer::Answer ModalAnswerer::clicking(int button) {
  return [button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box && box->button(static_cast<QMessageBox::StandardButton>(button)))
      box->button(static_cast<QMessageBox::StandardButton>(button))->click();
    else
      answerDefault(modal);
  };
}
