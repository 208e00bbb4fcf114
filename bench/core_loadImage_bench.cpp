// Opening a picture without a border file (decode, Canny, curve extraction, distance and
// nearest-label maps) beside OpenCV's own edge and distance work on the same picture.
//
// BM_LoadImage            Orvane::loadImage of the JPEG file
// BM_DecodeOnly           cv::imread of the same file, the part of loadImage no edge code controls
// BM_CannyDistance        cvtColor + blur + Canny + distanceTransform with labels on the decoded picture
// BM_CurveExtraction      extractCurveLabels on the Canny edges of the picture, the share of loadImage
//                         that links the edge pixels into curves
// BM_LoadImageOverBaseline  both of the first and third, interleaved; "ratio" = loadImage / baseline and
//                         "ratio_edges" = (loadImage - decode) / baseline
#include "FakeViewport.h"
#include "XrCurveEx.h"
#include "orvane.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;

// Value noise summed over octaves from a few cells across the picture down to single pixels; the
// amplitude of each octave is the previous one times falloff.
cv::Mat fractalNoise(cv::Size size, int channels, double amplitude, double falloff, std::mt19937& random) {
  cv::Mat sum = cv::Mat::zeros(size, CV_32FC(channels));
  cv::Mat octave;
  const int longSide = std::max(size.width, size.height);
  for (int cells = 4; cells < 2 * longSide; cells *= 2, amplitude *= falloff) {
    cv::Mat grid(std::max(2, cells * size.height / longSide), std::max(2, cells * size.width / longSide),
                 CV_32FC(channels));
    cv::RNG rng(random());
    rng.fill(grid, cv::RNG::UNIFORM, cv::Scalar::all(-amplitude), cv::Scalar::all(amplitude));
    cv::resize(grid, octave, size, 0, 0, cv::INTER_CUBIC);
    sum += octave;
  }
  return sum;
}

// A photograph-like scene: a mottled backdrop, overlapping objects lit from the upper left with
// soft outlines, surface grain and sensor noise; about a tenth of its pixels are Canny edges at
// the loading threshold, as in an ordinary indoor photograph.
cv::Mat syntheticPhotograph(cv::Size size, unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<>(low, high)(random); };
  const cv::Vec3f grey(120, 125, 130);
  cv::Mat picture = fractalNoise(size, 3, 40, 0.62, random) + cv::Scalar(grey);

  const double scale = std::max(size.width, size.height) / 1000.0;
  for (int i = 0; i < 120; ++i) {
    const double radius = (i < 30 ? uniform(60, 250) : uniform(4, 50)) * scale;
    const cv::Point centre(static_cast<int>(uniform(0, size.width)), static_cast<int>(uniform(0, size.height)));
    const int reach = static_cast<int>(radius) + 1;
    const cv::Rect box = cv::Rect(centre - cv::Point(reach, reach), cv::Size(2 * reach, 2 * reach)) & cv::Rect({}, size);
    if (box.empty()) continue;
    cv::Mat mask = cv::Mat::zeros(box.size(), CV_8UC1);
    const cv::Point local = centre - box.tl();
    const cv::Point half(static_cast<int>(radius), static_cast<int>(0.6 * radius));
    if (i % 3 == 0)
      cv::rectangle(mask, local - half, local + half, 255, cv::FILLED, cv::LINE_AA);
    else
      cv::ellipse(mask, local, cv::Size(static_cast<int>(radius), static_cast<int>(radius * uniform(0.3, 1.0))),
                  uniform(0, 180), 0, 360, 255, cv::FILLED, cv::LINE_AA);
    const cv::Vec3f colour(uniform(20, 235), uniform(20, 235), uniform(20, 235));
    cv::Mat area = picture(box);
    for (int r = 0; r < box.height; ++r) {
      const uchar* cover = mask.ptr<uchar>(r);
      auto* pixel = area.ptr<cv::Vec3f>(r);
      for (int c = 0; c < box.width; ++c) {
        if (cover[c] == 0) continue;
        const float a = cover[c] / 255.f;
        const float light = 1.15f - 0.5f * static_cast<float>(r + c) / static_cast<float>(box.height + box.width);
        pixel[c] = (1 - a) * pixel[c] + a * (colour * light + 0.25f * (pixel[c] - grey));
      }
    }
  }

  cv::Mat grain;
  cv::cvtColor(fractalNoise(size, 1, 4, 1.0, random), grain, cv::COLOR_GRAY2BGR);
  picture += grain;
  cv::GaussianBlur(picture, picture, {0, 0}, 0.7);
  cv::Mat noise(size, CV_32FC3);
  cv::RNG(random()).fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2));
  picture += noise;

  cv::Mat photograph;
  picture.convertTo(photograph, CV_8UC3);
  return photograph;
}

// One JPEG per size in a temporary folder, written once for the whole run and removed at exit.
class PictureFiles {
public:
  ~PictureFiles() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  const std::string& path(int megapixels) {
    auto found = paths_.find(megapixels);
    if (found != paths_.end()) return found->second;
    if (folder_.empty()) {
      folder_ = fs::temp_directory_path() / "orvane_loadImage_bench";
      fs::remove_all(folder_);
      fs::create_directories(folder_);
    }
    // 4:3 pictures: 1155 x 866 is 1 MP, 4000 x 3000 is 12 MP.
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    const cv::Size size(width, width * 3 / 4);
    const std::string file = (folder_ / ("photo_" + std::to_string(megapixels) + "mp.jpg")).string();
    cv::imwrite(file, syntheticPhotograph(size, 1234u + megapixels), {cv::IMWRITE_JPEG_QUALITY, 92});
    return paths_[megapixels] = file;
  }

private:
  fs::path folder_;
  std::map<int, std::string> paths_;
};

PictureFiles& pictures() {
  static PictureFiles files;
  return files;
}

void cannyAndDistance(const cv::Mat& picture, cv::Mat& distances, cv::Mat& labels) {
  cv::Mat edges;
  cv::cvtColor(picture, edges, cv::COLOR_BGR2GRAY);
  cv::blur(edges, edges, {3, 3});
  cv::Canny(edges, edges, 10.0, 30.0, 3, false);
  cv::distanceTransform(edges == 0, distances, labels, cv::DIST_L2, cv::DIST_MASK_PRECISE, cv::DIST_LABEL_PIXEL);
}

void BM_LoadImage(benchmark::State& state) {
  const std::string& path = pictures().path(static_cast<int>(state.range(0)));
  ov::Orvane core(new FakeViewport());
  for (auto _ : state) {
    if (!core.loadImage(path, false)) state.SkipWithError("picture not read");
    benchmark::DoNotOptimize(core.nearestLabelMap.data);
  }
}

void BM_DecodeOnly(benchmark::State& state) {
  const std::string& path = pictures().path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(picture.data);
  }
}

void BM_CannyDistance(benchmark::State& state) {
  const cv::Mat picture = cv::imread(pictures().path(static_cast<int>(state.range(0))), cv::IMREAD_COLOR);
  cv::Mat distances, labels;
  for (auto _ : state) {
    cannyAndDistance(picture, distances, labels);
    benchmark::DoNotOptimize(labels.data);
  }
}

void BM_CurveExtraction(benchmark::State& state) {
  const cv::Mat picture = cv::imread(pictures().path(static_cast<int>(state.range(0))), cv::IMREAD_COLOR);
  cv::Mat edges;
  cv::cvtColor(picture, edges, cv::COLOR_BGR2GRAY);
  cv::blur(edges, edges, {3, 3});
  cv::Canny(edges, edges, 10.0, 30.0, 3, false);
  cv::Mat labels;
  for (auto _ : state) {
    extractCurveLabels(edges, labels);
    benchmark::DoNotOptimize(labels.data);
  }
  double curves = 0;
  cv::minMaxLoc(labels, nullptr, &curves);
  state.counters["edge_pixels"] = cv::countNonZero(edges);
  state.counters["curves"] = curves;
}

void BM_LoadImageOverBaseline(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& path = pictures().path(static_cast<int>(state.range(0)));
  const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  ov::Orvane core(new FakeViewport());
  cv::Mat distances, labels;
  double loadSeconds = 0, decodeSeconds = 0, baselineSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    core.loadImage(path, false);
    const auto loaded = Clock::now();
    cv::Mat decoded = cv::imread(path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(decoded.data);
    const auto decodedAt = Clock::now();
    cannyAndDistance(picture, distances, labels);
    const auto end = Clock::now();
    loadSeconds += std::chrono::duration<double>(loaded - start).count();
    decodeSeconds += std::chrono::duration<double>(decodedAt - loaded).count();
    baselineSeconds += std::chrono::duration<double>(end - decodedAt).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["loadImage_ms"] = 1e3 * loadSeconds / n;
  state.counters["decode_ms"] = 1e3 * decodeSeconds / n;
  state.counters["baseline_ms"] = 1e3 * baselineSeconds / n;
  state.counters["ratio"] = loadSeconds / baselineSeconds;
  state.counters["ratio_edges"] = (loadSeconds - decodeSeconds) / baselineSeconds;
}

BENCHMARK(BM_LoadImage)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeOnly)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CannyDistance)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurveExtraction)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Longer, so that the ratio at 12 MP averages several loads on a machine shared with other work.
BENCHMARK(BM_LoadImageOverBaseline)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

}  // namespace
