#pragma once

#include <QByteArray>
#include <QWidget>
#include <opencv2/core.hpp>

class CobExchange;
class QCloseEvent;
class QDialogButtonBox;
class QHBoxLayout;
class QImage;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVBoxLayout;
class QGLWindow;
class WaitingWidget;
struct GrabCutWindowOptions;

namespace ov {
class Orvane;
}

// The method whose edges Ok applies.
enum EdgeMethod : int { EdgeCanny = 0, EdgeGrabCut = 1, EdgeCob = 2 };

// The edge window's widgets, built in code the way the UI compiler builds a form.
class Ui_CannyParamWidget {
public:
  QVBoxLayout* verticalLayout;
  QScrollArea* previewScrollArea;
  QLabel* perviewLabel;
  QHBoxLayout* horizontalLayout_2;
  QLabel* label_2;
  QRadioButton* cannyRadioButton;
  QRadioButton* grabcutRadioButton;
  QRadioButton* onlineRadioButton;
  QStackedWidget* stackedWidget;
  QWidget* cannyPage;
  QHBoxLayout* horizontalLayout_4;
  QLabel* label;
  QSlider* horizontalSlider;
  QWidget* grabcutPage;
  QHBoxLayout* horizontalLayout_5;
  QPushButton* grabcutReconfButton;
  QWidget* page;
  QHBoxLayout* horizontalLayout;
  QPushButton* cobConnectButton;
  QLabel* label_3;
  QSlider* cobThresSlider;
  QDialogButtonBox* buttonBox;

  void setupUi(QWidget* CannyParamWidget);
  void retranslateUi(QWidget* CannyParamWidget);
};

// The "Border Detection" window: the user picks Canny with a threshold, a GrabCut segmentation or
// the remote edge-detection service's edge probabilities, previews the edges (top row first, one
// screen pixel per picture pixel) and hands them to the core with Ok. Application-modal while
// shown; the canvas resets and shows it, then sets emitOnConfirm.
class CannyParamWidget : public QWidget {
  Q_OBJECT
public:
  CannyParamWidget(QGLWindow* owner, QWidget* parent);
  ~CannyParamWidget() override;

  // Back to the Canny page with a fresh preview at the slider's value; the COB result is dropped.
  void resetForShow();
  // The Canny preview: the core's label map becomes the plain Canny edges (thresholds t and 3t).
  void detectEdges(double threshold);
  // The upload of the picture file the core holds (see cobPayloadOfStream); an unreadable file
  // gives the payload of no bytes.
  QByteArray buildCobPayload() const;

  Ui_CannyParamWidget ui;
  ov::Orvane* core;
  QGLWindow* canvas;
  WaitingWidget* waitingWidget;
  int edgeMethod = EdgeCanny;
  bool emitOnConfirm = false;
  double cannyThreshold = 30;
  cv::Mat cobProbabilities;  // 64-bit float, the picture's size, row 0 = top row
  cv::Mat cobEdges;          // 8-bit 0 / 255
  bool cobReady = false;
  // The whole request, from sending the picture to the reply's last byte, may take this long
  // before it is given up and reported. The request and its reply are handled on a thread of their
  // own (see CobExchange); only the result comes to the window.
  int cobTimeoutMs = 120000;

signals:
  void edgeConfirmed();

public slots:
  void onSliderMoved(int value);
  void onCOBSliderMoved(int value);
  void onConfirmed();
  void onGrabcutReconf();
  void onCOBRetrieve();

protected:
  // The window manager's close (the window has no close button) takes the edges as Ok does, so
  // that the core never keeps the preview's form of them; while GrabCut runs or Ok labels the
  // edges, or when Ok cannot take them, the window stays.
  void closeEvent(QCloseEvent* event) override;

private:
  void showPreview(const cv::Mat& edges);
  void showPreview(QImage image);
  // The preview's scroll area takes the preview's size, bounded by previewRoom.
  void fitPreviewToScreen();
  // The largest preview that leaves the whole window on the screen's available area.
  QSize previewRoom() const;
  // Ok's work: the edges of the chosen method to the core; false when they do not fit the picture
  // (with a message) or when the user gave their labelling up (without one). Canny's and the
  // service's labels are made beside the core's maps: those of a large picture on a worker, while
  // the GUI thread serves its events (the waiting window, whose Abort gives the labelling up,
  // shows when it lasts); the core
  // takes them whole, so that an allocation that fails leaves it with the maps it had. GrabCut's
  // were taken so when its session ended.
  bool applyChosenEdges();
  // Ok could not take the edges (it ran out of memory, say): the user may go back to the window,
  // or leave it with the earlier edges, which the core's distance and nearest-label maps still
  // hold. True when the window is to be left.
  bool leaveWithEarlierEdges(const QString& reason);
  // The earlier edges (see earlierSource), from the core's distance and nearest-label maps, which
  // the previews leave as they were; without the memory for them the preview's edges stay.
  void restoreEarlierEdges();
  // The interactive session with the window's controls disabled, then the labelling of its edges
  // on a worker; or, when it is cancelled, the automatic run and the labelling on a worker with
  // the waiting window shown, whose Abort gives them up. True when the core took the edges (and
  // they are previewed); otherwise problem says why (empty when the user gave up).
  bool runGrabCut(QString& problem);
  // The session's window fits this window's screen, framed as this window is, and is modal.
  GrabCutWindowOptions sessionWindowOptions() const;
  void reportRetrievalFailure(const QString& reason);
  // Waiting window's Abort: the upload being prepared, the pending request or the reading of its
  // reply is dropped quietly.
  void abortRetrieval();
  // The service's result: COB becomes the method and its thresholded map is previewed.
  void takeCobProbabilities(const cv::Mat& probabilities);
  void reportCobFailure(const QString& reason);

  CobExchange* cobExchange;
  bool grabCutRunning = false;
  // Ok is labelling the edges on a worker.
  bool confirming = false;
  // Where the edges of the core's distance and nearest-label maps came from: those it had when the
  // window was shown, or the last GrabCut session's.
  int earlierSource = 0;
};
