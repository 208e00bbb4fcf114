/*
 * Fits one cubic colour model per label and channel, then keeps its prediction only for labels the
 * model describes well. The first scan feeds each model: known pixels add their own value at
 * weight 1, and each hole pixel adds, at holeSampleWeight, a value drawn from the known pixels of
 * its label met earlier in the scan. The second scan measures each label's mean colour error over
 * known pixels whose eight neighbours all share the label, and this sets the smooth flags. The
 * third scan writes the model's prediction into the hole pixels of smooth labels only.
 */
#include "fitSmoothLabels.h"

#include "CubicColorModel.h"
#include "EightNeighbours.h"
#include "FillRandom.h"

#include <cmath>

namespace {

constexpr double kSmoothBound = 0.03;
// Rows scanned between two looks at the cancel query: a row of a large working rectangle adds
// thousands of samples of 300 products each.
constexpr int kCancelRowStride = 8;

// Reads the eight neighbours without bounds checks, so callers keep (x, y) at least one pixel
// inside the image.
bool neighboursShareLabel(const cv::Mat& labels, int x, int y, int label) {
  for (const cv::Point& offset : kEightNeighbours)
    if (labels.at<int>(y + offset.y, x + offset.x) != label) return false;
  return true;
}

}  // namespace

std::vector<bool> fitSmoothLabels(cv::Mat image, const cv::Mat& labels, const cv::Mat& hole, int labelCount,
                                  double holeSampleWeight, FillRandom& random, const FillCancelQuery& cancelled) {
  CV_Assert(image.type() == CV_32FC3 && labels.type() == CV_32SC1 && hole.type() == CV_8UC1);
  CV_Assert(image.size() == labels.size() && image.size() == hole.size() && labelCount > 0);

  // models[l * 3 + c]; pools[l * 3 + c] holds the known values of channel c scanned so far.
  std::vector<CubicColorModel> models(static_cast<size_t>(labelCount) * 3);
  std::vector<std::vector<float>> pools(models.size());
  for (int y = 0; y < image.rows; ++y) {
    if (y % kCancelRowStride == 0) throwIfCancelled(cancelled);
    const cv::Vec3f* colour = image.ptr<cv::Vec3f>(y);
    const int* label = labels.ptr<int>(y);
    const uchar* unknown = hole.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      const int base = label[x] * 3;
      if (!unknown[x]) {
        for (int c = 0; c < 3; ++c) {
          models[base + c].addSample(x, y, colour[x][c], 1.0);
          pools[base + c].push_back(colour[x][c]);
        }
      } else if (!pools[base].empty()) {
        for (int c = 0; c < 3; ++c) {
          const std::vector<float>& pool = pools[base + c];
          // Each channel uses its own draw, so the three values may come from different known
          // pixels.
          const float known = pool[static_cast<size_t>(random.libraryDraw()) % pool.size()];
          models[base + c].addSample(x, y, known, holeSampleWeight);
        }
      }
    }
  }
  for (CubicColorModel& model : models) model.solve();

  std::vector<double> error(labelCount, 0.0), counted(labelCount, 0.0);
  // Starts and stops one pixel in from the border, so neighboursShareLabel stays inside the image.
  for (int y = 1; y + 1 < image.rows; ++y) {
    if (y % kCancelRowStride == 0) throwIfCancelled(cancelled);
    for (int x = 1; x + 1 < image.cols; ++x) {
      if (hole.at<uchar>(y, x)) continue;
      const int l = labels.at<int>(y, x);
      if (!neighboursShareLabel(labels, x, y, l)) continue;
      const cv::Vec3f& colour = image.at<cv::Vec3f>(y, x);
      double squared = 0;
      for (int c = 0; c < 3; ++c) {
        const double difference = models[l * 3 + c].evaluate(x, y) - colour[c];
        squared += difference * difference;
      }
      error[l] += std::sqrt(squared);
      counted[l] += 1;
    }
  }

  std::vector<bool> smooth(labelCount);
  // The small terms guard against a label with no counted pixel: its ratio is 1e-8 / 1e-10 = 100,
  // so such a label is never smooth.
  for (int l = 0; l < labelCount; ++l) smooth[l] = (error[l] + 1e-8) / (counted[l] + 1e-10) < kSmoothBound;

  for (int y = 0; y < image.rows; ++y) {
    cv::Vec3f* colour = image.ptr<cv::Vec3f>(y);
    const int* label = labels.ptr<int>(y);
    const uchar* unknown = hole.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      if (!unknown[x] || !smooth[label[x]]) continue;
      for (int c = 0; c < 3; ++c)
        colour[x][c] = static_cast<float>(models[label[x] * 3 + c].evaluate(x, y));
    }
  }
  return smooth;
}
