#pragma once

#include <opencv2/core.hpp>

#include <array>

class FillRandom;
class PatchMatchLevel;

// The update of one position of a level's working rectangle during the foreground removal:
// candidate displacements are gathered, scored by a patch distance and refined by a random
// search; the winner goes into the level's nearest-neighbour field, and a hole pixel copies its
// source's colour. Positions p are relative to the working rectangle, P = p + workRect's corner is
// the same pixel in level coordinates, and a displacement d points from P to the source centre
// P + d.

// The cost that marks a candidate as unusable (2^31).
constexpr float kInvalidCost = 2147483648.0f;

// The candidate displacements of one update, in order of addition: the current one, up to four
// from neighbours, three random sources and three random-search steps.
struct CandidateList {
  static constexpr int kCapacity = 11;
  std::array<cv::Point, kCapacity> displacements;
  int size = 0;

  void add(cv::Point d) { displacements[size++] = d; }
  cv::Point last() const { return displacements[size - 1]; }
  cv::Point operator[](int i) const { return displacements[i]; }
};

// Whether the level pixel S may serve as the source centre for position p: inside the level
// image, outside its hole, and carrying p's label.
bool isValidSourceCentre(const PatchMatchLevel& level, cv::Point p, cv::Point S);

// The mean colour distance over the patch pairs that can be compared yet: the source pixel inside
// the image and known (or already filled inside the working rectangle), the target pixel inside
// the working rectangle and, within the grown hole, already filled. kInvalidCost when no pair
// counts. Used only in the first pass of the coarsest level.
float averagedPatchCost(const PatchMatchLevel& level, cv::Point p, cv::Point d);

// The summed colour distance over the whole patch, 20 for every target pixel outside the working
// rectangle; kInvalidCost when any source pixel lies outside the image or in the hole. The sum may
// stop early, at a value not below bound, once it can no longer get below bound.
float fullPatchCost(const PatchMatchLevel& level, cv::Point p, cv::Point d, float bound = kInvalidCost);

// Appends, for the neighbours right, below, left and above p inside the working rectangle that
// were updated once or twice more than p, their displacements when valid and not equal to the
// last candidate. counter is p's update count.
void addPropagationCandidates(const PatchMatchLevel& level, cv::Point p, int counter, CandidateList& candidates);

// The three steps of the random search around the best candidate, each from two draws of the C
// library's generator, a then b: the k-th is (b mod Z, a mod Z) with Z = 3, 6, 12, so that x grows
// by the second draw and y by the first, never by a negative step.
std::array<cv::Point, 3> randomSearchSteps(FillRandom& random);

// One update of position p; passFlag is the pass index during the passes and 1 in the final
// sweep. Changes p's displacement, its update count and, for a hole pixel, its colour. The random
// sources come from patchMatchRng, the random search from the C library's generator.
void updatePixel(PatchMatchLevel& level, cv::Point p, int passFlag, FillRandom& random);
