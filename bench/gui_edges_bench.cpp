// The edge window on a 12-megapixel photograph: the upload of its JPEG file (read, zlib stream,
// encrypted head, payload) before the request is sent, beside its two shares; a large valid reply
// for that picture, received, read and previewed; and the automatic GrabCut.
//
// BM_BuildCobPayload      CannyParamWidget::buildCobPayload of the file the core holds
// BM_ReadFileOnly         reading the same file whole, the part no upload code controls
// BM_ZlibStreamOnly       zlibStreamOf the file's bytes, the compression alone
// BM_RetrieveLargeReply   Retrieve pressed to the thresholded preview, with a reply of about 160 MB
//                         (an edge probability for most pixels of the photograph) from a stand-in
//                         service on 127.0.0.1 in a thread of its own; stall_ms: the longest an event
//                         posted to the GUI thread meanwhile waited to be handled
// BM_ReadLargeReply       the worker's share of it: parseCobReply and fillCobProbabilities
// BM_ThresholdLargeReply  the GUI thread's share once it is read: onCOBSliderMoved (threshold, preview)
// BM_GrabCutAutomaticRun  Configure with the session's window closed as soon as it shows, as a user
//                         closing it: the session's window, the automatic GrabCut, the labelling of
//                         its outline and the preview, from the click until the window takes input
//                         again (about a minute: one run); "longest_stall_ms" is the longest stretch
//                         meanwhile in which the GUI thread handled no event, "stall_end_ms" when it
//                         ended after the click
// BM_ConfirmCannyEdges    Ok on the Canny preview: the edges found again and labelled for the core,
//                         from the click until the window is hidden; "longest_stall_ms" is the
//                         longest stretch meanwhile in which the GUI thread handled no event
#include "BenchPhotographs.h"
#include "CannyParamWidget.h"
#include "CobProtocol.h"
#include "EdgeServiceThread.h"
#include "EventLoopStalls.h"
#include "GuiBenchmarkMain.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "TemporaryWorkingDirectory.h"
#include "gcapp.h"
#include "orvane.h"

#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kIv = "0f1e2d3c4b5a6978";

struct Fixture {
  std::string path;
  std::unique_ptr<QGLWindow> canvas;
};
std::unique_ptr<Fixture> fixture;

// The 12-megapixel photograph of the other benchmarks, a JPEG of quality 95 as a camera writes it;
// the canvas's core holds it. Null, and tried again next time, when it could not be prepared.
Fixture* twelveMegapixelFile() {
  if (fixture) return fixture.get();
  auto prepared = std::make_unique<Fixture>();
  prepared->path = benchphoto::files().path(12);
  if (prepared->path.empty()) return nullptr;
  prepared->canvas = std::make_unique<QGLWindow>();
  prepared->canvas->settings.cobKey = kKey;
  prepared->canvas->settings.cobIv = kIv;
  if (!prepared->canvas->core->loadImage(prepared->path, false)) return nullptr;
  fixture = std::move(prepared);
  return fixture.get();
}

void BM_BuildCobPayload(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  QByteArray payload;
  for (auto _ : state) {
    payload = f->canvas->edgeWindow->buildCobPayload();
    benchmark::DoNotOptimize(payload.data());
  }
  state.counters["file_MB"] = QFile(QString::fromStdString(f->path)).size() / 1e6;
  state.counters["payload_MB"] = payload.size() / 1e6;
}
BENCHMARK(BM_BuildCobPayload)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadFileOnly(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  for (auto _ : state) {
    QFile file(QString::fromStdString(f->path));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ZlibStreamOnly(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  QFile file(QString::fromStdString(f->path));
  file.open(QIODevice::ReadOnly);
  const std::string bytes = file.readAll().toStdString();
  for (auto _ : state) {
    const std::string stream = zlibStreamOf(bytes);
    benchmark::DoNotOptimize(stream.data());
  }
}
BENCHMARK(BM_ZlibStreamOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// A service's reply for the picture: the gradient magnitude of its grey levels as the edge
// probability of every pixel where it reaches 0.001, written with three decimals.
QByteArray largeReply(const cv::Mat& picture) {
  cv::Mat grey, dx, dy, magnitude;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  cv::Sobel(grey, dx, CV_32F, 1, 0);
  cv::Sobel(grey, dy, CV_32F, 0, 1);
  cv::magnitude(dx, dy, magnitude);
  double largest = 0;
  cv::minMaxLoc(magnitude, nullptr, &largest);
  std::string rows, cols, values;
  char number[32];
  for (int y = 0; y < magnitude.rows; ++y)
    for (int x = 0; x < magnitude.cols; ++x) {
      const double probability = magnitude.at<float>(y, x) / largest;
      if (probability < 0.001) continue;
      const char* comma = rows.empty() ? "" : ",";
      rows += comma + std::to_string(y);
      cols += comma + std::to_string(x);
      std::snprintf(number, sizeof number, "%s%.3f", comma, probability);
      values += number;
    }
  const std::string body = R"({"status": "success", "rows": [)" + rows + R"(], "cols": [)" + cols + R"(], "values": [)" +
                           values + "]}";
  return QByteArray(body.data(), static_cast<int>(body.size()));
}

// The stand-in service in a thread of its own, so that its writing of the reply is not counted
// against the GUI thread; the upload's credentials in a working directory of its own.
struct ServiceFixture {
  ServiceFixture(const QByteArray& body, const std::string& pictureFile) : reply(body), thread(kKey, kIv) {
    thread.configure([&](EdgeServiceStandIn& service) {
      service.reply = reply;
      std::ifstream file(pictureFile, std::ios::binary);
      service.expectedFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      service.writeCredentials();
      address = service.address();
    });
  }
  TemporaryWorkingDirectory workingDirectory;
  QByteArray reply;
  EdgeServiceThread thread;
  QString address;
};
std::unique_ptr<ServiceFixture> serviceFixture;

// The reply's fixture, made once; null when the photograph could not be prepared.
ServiceFixture* largeReplyService() {
  if (serviceFixture) return serviceFixture.get();
  Fixture* f = twelveMegapixelFile();
  if (!f) return nullptr;
  const QByteArray reply = largeReply(f->canvas->core->getPicture());
  serviceFixture = std::make_unique<ServiceFixture>(reply, f->path);
  f->canvas->settings.cobServer = serviceFixture->address.toStdString();
  return serviceFixture.get();
}

// How long events posted to the GUI thread wait: a thread of its own posts one every millisecond,
// as input arrives from the display connection's thread, and the GUI thread notes each one's wait.
class EventWaitProbe : public QObject {
public:
  EventWaitProbe() {
    clock.start();
    poster = std::thread([this] {
      while (!stopped) {
        QCoreApplication::postEvent(this, new Stamp(clock.nsecsElapsed()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~EventWaitProbe() override {
    stopped = true;
    poster.join();
    QCoreApplication::removePostedEvents(this);
  }
  // The longest wait since the last call, in milliseconds.
  double longestWait() { return std::exchange(longest, 0.0) / 1e6; }

protected:
  void customEvent(QEvent* event) override {
    longest = std::max<double>(longest, clock.nsecsElapsed() - static_cast<Stamp*>(event)->posted);
  }

private:
  struct Stamp : QEvent {
    explicit Stamp(qint64 at) : QEvent(QEvent::User), posted(at) {}
    qint64 posted;
  };
  QElapsedTimer clock;
  std::atomic<bool> stopped{false};
  double longest = 0;
  std::thread poster;
};

// Events waiting no longer than this show the GUI thread at rest.
constexpr double kSettledWaitMs = 5;

void BM_RetrieveLargeReply(benchmark::State& state) {
  ServiceFixture* service = largeReplyService();
  if (!service) return state.SkipWithError("the photograph could not be prepared");
  CannyParamWidget* edges = fixture->canvas->edgeWindow;
  // Only message boxes are answered: the edge window stays open, as the user leaves it.
  QStringList boxes;
  ModalAnswerer answerer([&boxes](QWidget* modal) {
    if (!qobject_cast<QMessageBox*>(modal)) return;
    boxes << static_cast<QMessageBox*>(modal)->text();
    ModalAnswerer::answerDefault(modal);
  });
  edges->show();
  EventWaitProbe probe;
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    edges->resetForShow();
    // The reset's preview is painted, and the events that waited for it handled, before the click:
    // that wait is not the retrieval's.
    for (int round = 0; round < 100; ++round) {
      QCoreApplication::processEvents();
      if (probe.longestWait() < kSettledWaitMs) break;
    }
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    edges->ui.cobConnectButton->click();
    while (!edges->cobReady && boxes.isEmpty() && clock.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The preview's first paint.
    QCoreApplication::processEvents();
    stall = std::max(stall, probe.longestWait());
    if (!edges->cobReady) return state.SkipWithError(("no preview: " + boxes.join(" ")).toStdString().c_str());
  }
  edges->hide();
  state.counters["stall_ms"] = stall;
  state.counters["reply_MB"] = service->reply.size() / 1e6;
}
BENCHMARK(BM_RetrieveLargeReply)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ReadLargeReply(benchmark::State& state) {
  ServiceFixture* service = largeReplyService();
  if (!service) return state.SkipWithError("the photograph could not be prepared");
  const cv::Size size = fixture->canvas->core->getPicture().size();
  cv::Mat probabilities;
  for (auto _ : state) {
    const CobReply reply = parseCobReply(std::string_view(service->reply.constData(), service->reply.size()));
    if (!reply.success) return state.SkipWithError(reply.problem.c_str());
    probabilities.release();
    fillCobProbabilities(reply, size, probabilities);
    benchmark::DoNotOptimize(probabilities.data);
  }
}
BENCHMARK(BM_ReadLargeReply)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ThresholdLargeReply(benchmark::State& state) {
  ServiceFixture* service = largeReplyService();
  if (!service) return state.SkipWithError("the photograph could not be prepared");
  CannyParamWidget* edges = fixture->canvas->edgeWindow;
  const CobReply reply = parseCobReply(std::string_view(service->reply.constData(), service->reply.size()));
  fillCobProbabilities(reply, fixture->canvas->core->getPicture().size(), edges->cobProbabilities);
  int value = 20;
  for (auto _ : state) {
    edges->onCOBSliderMoved(value);
    value = value == 20 ? 21 : 20;
  }
}
BENCHMARK(BM_ThresholdLargeReply)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GrabCutAutomaticRun(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  CannyParamWidget* window = f->canvas->edgeWindow;
  window->resetForShow();
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return state.SkipWithError("the edge window did not show");
  bool boxShown = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal->windowTitle() == grabCutWindowName) {
      modal->close();
      return;
    }
    boxShown = boxShown || qobject_cast<QMessageBox*>(modal);
    ModalAnswerer::answerDefault(modal);
  });
  double longest = 0, end = 0;
  for (auto _ : state) {
    EventLoopStalls stalls;
    stalls.start();
    window->ui.grabcutReconfButton->click();
    longest = stalls.stop();
    end = stalls.longestEndedAfter();
  }
  window->hide();
  if (boxShown || window->edgeMethod != EdgeGrabCut) return state.SkipWithError("GrabCut gave no edges");
  state.counters["longest_stall_ms"] = longest;
  state.counters["stall_end_ms"] = end;
}
BENCHMARK(BM_GrabCutAutomaticRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);

void BM_ConfirmCannyEdges(benchmark::State& state) {
  Fixture* f = twelveMegapixelFile();
  if (!f) return state.SkipWithError("the photograph could not be prepared");
  CannyParamWidget* window = f->canvas->edgeWindow;
  bool boxShown = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal == window) return;
    boxShown = boxShown || qobject_cast<QMessageBox*>(modal);
    ModalAnswerer::answerDefault(modal);
  });
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window->resetForShow();
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return state.SkipWithError("the edge window did not show");
    state.ResumeTiming();
    EventLoopStalls stalls;
    stalls.start();
    window->ui.buttonBox->button(QDialogButtonBox::Ok)->click();
    while (window->isVisible()) QTest::qWait(1);
    longest = std::max(longest, stalls.stop());
  }
  if (boxShown || !f->canvas->core->labelsValid) return state.SkipWithError("Ok took no edges");
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_ConfirmCannyEdges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(argc, argv, [] {
    serviceFixture.reset();
    fixture.reset();
  });
}
