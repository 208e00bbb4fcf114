#pragma once

#include <OpenMesh/Core/Geometry/VectorT.hh>

// A 3x3 matrix of doubles stored by rows: m[row][column]. A rotation's columns are the
// images of the x, y and z axes.
struct Matrix33 {
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

  double& operator()(int row, int column) { return m[row][column]; }
  double operator()(int row, int column) const { return m[row][column]; }

  OpenMesh::Vec3d column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  void setColumn(int c, const OpenMesh::Vec3d& v) {
    m[0][c] = v[0];
    m[1][c] = v[1];
    m[2][c] = v[2];
  }

  // The matrix applied to a column vector.
  OpenMesh::Vec3d operator*(const OpenMesh::Vec3d& v) const {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
  }
};

// The identity: rows (1, 0, 0), (0, 1, 0), (0, 0, 1).
Matrix33 unitAxes();

// In place: column 0 normalised; column 2 = normalise(column 0 x normalise(column 1));
// column 1 = normalise(column 2 x column 0). The incoming column 2 is ignored.
void orthonormalize(Matrix33& m);

// v turned about the axis n by the angle whose cosine is c and sine is s (n need not be unit).
OpenMesh::Vec3d rotateAboutAxis(const OpenMesh::Vec3d& n, double c, double s, const OpenMesh::Vec3d& v);

// The rotation whose columns are rotateAboutAxis(n, c, s, e) for e = the x, y and z axes.
Matrix33 rotationFromAxis(const OpenMesh::Vec3d& n, double c, double s);

// The product a x b.
Matrix33 multiplyMatrix33(const Matrix33& a, const Matrix33& b);

// The shortest rotation that turns the unit vector from onto the unit vector to. When the
// two are exactly opposite, a half turn about an axis perpendicular to from.
Matrix33 rotationBetween(const OpenMesh::Vec3d& from, const OpenMesh::Vec3d& to);
