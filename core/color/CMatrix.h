#pragma once

// 3x3 single-precision matrix maths in a fixed order of operations, so that
// the coefficients sent to the cards do not depend on the compiler's choices.
class CMatrix {
public:
    // C = A x B
    void matrixMul(const float A[3][3], const float B[3][3], float C[3][3]);
    // R = inverse of A by Gauss-Jordan elimination without row exchanges; A is
    // not changed. A zero pivot is not detected: the result is then non-finite.
    bool PseudoInv(const float A[3][3], float R[3][3]);
    // x = inverse(M) x b
    bool SolveEqu(const float M[3][3], const float b[3], float x[3]);
};
