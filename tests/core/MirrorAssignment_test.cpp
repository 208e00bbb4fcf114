#include "MirrorAssignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Window depths of a ring of n columns seen with column `nearest` closest to the viewer.
std::vector<double> depthsFacing(int n, int nearest) {
  std::vector<double> depths(n);
  for (int j = 0; j < n; ++j) depths[j] = 0.5 - 0.1 * std::cos(2 * M_PI * (j - nearest) / n);
  return depths;
}

struct MirrorCase {
  std::string name;
  int n, s0, s1, nearest, arcBound;
  std::vector<int> sources;
  friend void PrintTo(const MirrorCase& c, std::ostream* out) { *out << c.name; }
};

class Mirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(Mirror, GivesEachColumnItsSourceColumn) {
  const MirrorCase& c = GetParam();
  EXPECT_EQ(mirrorAssignment(depthsFacing(c.n, c.nearest), c.s0, c.s1, c.arcBound), c.sources);
}

// Worked out by hand from the walk along the visible arc.
INSTANTIATE_TEST_SUITE_P(
    Rings, Mirror,
    ::testing::Values(
        // Silhouette columns 0 and 1, column 0 nearer than column 2: 2 takes 0's projection, 3 takes 1's.
        MirrorCase{"BoxSeenOverColumnZero", 4, 0, 1, 0, 12, {0, 1, 0, 1}},
        // Seen over column 2 the visible arc 1, 2, 3, 0 is the whole ring.
        MirrorCase{"BoxSeenOverColumnTwo", 4, 0, 1, 2, 12, {0, 1, 2, 3}},
        // Opposite silhouette columns: the 13 visible columns are cut to 11, and the silhouette
        // columns take the projections two places inside the arc.
        MirrorCase{"CylinderOppositeSilhouette",
                   24, 0, 12, 6, 12,
                   {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        MirrorCase{"CylinderSeenFromTheOtherSide",
                   24, 12, 0, 18, 12,
                   {22, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 14, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        MirrorCase{"CylinderWithoutArcBound",
                   24, 0, 12, 6, 24,
                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        // The visible arc 20 .. 23, 0 .. 4 runs over the end of the columns.
        MirrorCase{"VisibleArcWrapsAround",
                   24, 20, 4, 0, 12,
                   {0, 1, 2, 3, 4, 3, 2, 3, 4, 3, 2, 1, 0, 23, 22, 21, 20, 21, 22, 21, 20, 21, 22, 23}},
        // Six visible columns leave an even remainder: the hidden middle moves by one, and the gaps of
        // even length overwrite the second partner of their innermost pair.
        MirrorCase{"EvenRemainderShiftsTheHiddenMiddle",
                   24, 0, 5, 2, 12,
                   {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 2, 1}}),
    [](const ::testing::TestParamInfo<MirrorCase>& info) { return info.param.name; });

TEST(MirrorAssignment, SilhouetteOutsideTheRingKeepsEveryColumn) {
  EXPECT_EQ(mirrorAssignment(depthsFacing(4, 0), 0, 7, 12), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mirrorAssignment(depthsFacing(4, 0), -1, 1, 12), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(mirrorAssignment({}, 0, 0, 12).empty());
}

}  // namespace
