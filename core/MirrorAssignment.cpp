#include "MirrorAssignment.h"

#include <algorithm>

namespace {

// The columns from first forward (wrapping from n - 1 to 0) up to end, end excluded.
std::vector<int> columnsBetween(int first, int end, int n) {
  std::vector<int> columns;
  for (int j = first; j != end && static_cast<int>(columns.size()) < n; j = (j + 1) % n) columns.push_back(j);
  return columns;
}

// Folds the gap onto the source columns that step away from start: its outer pairs take the
// columns next to start, its middle column the farthest (for an even length it overwrites the
// second partner of the innermost pair).
template <typename Source>
void foldGap(std::vector<int>& source, const std::vector<int>& gap, Source sourceAt) {
  const int g = static_cast<int>(gap.size());
  for (int t = 0; t < g / 2; ++t) source[gap[t]] = source[gap[g - 1 - t]] = sourceAt(t);
  if (g > 0) source[gap[g / 2]] = sourceAt(g / 2);
}

}  // namespace

std::vector<int> mirrorAssignment(const std::vector<double>& depths, int s0, int s1, int arcBound) {
  const int n = static_cast<int>(depths.size());
  std::vector<int> source(n);
  for (int j = 0; j < n; ++j) source[j] = j;
  if (n == 0 || s0 < 0 || s1 < 0 || s0 >= n || s1 >= n) return source;

  const int a = std::min(s0, s1), b = std::max(s0, s1);
  const int m1 = (a + b) / 2, m2 = ((a + b + n) / 2) % n;
  int J, H, c, d, h;
  if (depths[m2] > depths[m1]) {
    J = a, H = b, c = b - a, d = m1, h = m2;
  } else {
    J = b, H = a, c = n - b + a, d = m2, h = m1;
  }
  int X = c + 1;
  if (X > arcBound) {
    const int k = (c - arcBound) / 2 + 1;
    J = (J + k) % n;
    H = ((H - k) % n + n) % n;
    X -= 2 * k;
  }
  const int Y = (n - 2 * X) / 2;
  if (Y % 2 == 0 && Y > 0) h = (h + 1) % n;

  const int J0 = J, Z = (H + 1) % n;
  for (int j = J0, steps = 0; j != Z && steps < n; j = (j + 1) % n, ++steps) {
    const int N = (n - j + h + d) % n;
    source[N] = j;
    if (N == j) continue;
    if (j == J0) foldGap(source, columnsBetween((N + 1) % n, J0, n), [&](int t) { return (J0 + 1 + t) % n; });
    if (j == H) foldGap(source, columnsBetween((j + 1) % n, N, n), [&](int t) { return ((H - 1 - t) % n + n) % n; });
  }
  return source;
}
