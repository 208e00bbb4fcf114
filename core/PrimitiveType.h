#pragma once

// The primitive of a swept mesh. The placeholder active mesh is of type none and has no
// vertices.
enum PrimitiveType : int { PrimitiveBox = 0, PrimitiveCylinder = 1, PrimitiveSphere = 2, PrimitiveNone = 3 };
