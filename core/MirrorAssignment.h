#pragma once

#include <vector>

// Which column's projection each column of one ring of a textured box or cylinder takes, so that
// the hidden side of the ring shows the picture of the visible side.
//
// depths: the window depth (0 near .. 1 far) of every column's vertex at the ring, n = depths.size()
// columns in column order; s0, s1: the ring's two silhouette columns; arcBound: the largest number
// of visible columns that keep their own projection.
//
// The visible arc runs between the silhouette columns through the nearer of the two arcs' middle
// columns; when it holds more than arcBound columns, the columns nearest the silhouette are cut
// from it, as many at each end. Visible columns keep their own projection; every hidden column
// takes that of its mirror image on the visible side (about the line through the two middle
// columns), and the columns left between a mirror image and the arc are folded onto the visible
// columns next to the arc's end. Returns the source column of every column.
std::vector<int> mirrorAssignment(const std::vector<double>& depths, int s0, int s1, int arcBound);
