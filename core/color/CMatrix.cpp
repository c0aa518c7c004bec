/*
 * Multiplies, inverts and solves 3x3 systems for the colour conversion. Working copies hold the
 * intermediate values, so an output may be the same array as an input.
 */
#include "core/color/CMatrix.h"

void CMatrix::matrixMul(const float A[3][3], const float B[3][3], float C[3][3])
{
    float result[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0F;
            sum = sum + A[i][0] * B[0][j];
            sum = sum + A[i][1] * B[1][j];
            sum = sum + A[i][2] * B[2][j];
            result[i][j] = sum;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            C[i][j] = result[i][j];
        }
    }
}

// R starts as the identity and receives the same row steps that reduce the copy w to the identity,
// which leaves the inverse in R. The return value is true in every case, so a zero pivot shows
// only in the values of R.
bool CMatrix::PseudoInv(const float A[3][3], float R[3][3])
{
    float w[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            w[i][j] = A[i][j];
            R[i][j] = i == j ? 1.0F : 0.0F;
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Kept in a local because the loop below overwrites w[i][i]; f is saved for the same
        // reason.
        const float pivot = w[i][i];
        for (int j = 0; j < 3; ++j) {
            w[i][j] = w[i][j] / pivot;
            R[i][j] = R[i][j] / pivot;
        }
        for (int k = 0; k < 3; ++k) {
            if (k == i) {
                continue;
            }
            const float f = w[k][i];
            for (int j = 0; j < 3; ++j) {
                w[k][j] = w[k][j] - f * w[i][j];
                R[k][j] = R[k][j] - f * R[i][j];
            }
        }
    }
    return true;
}

bool CMatrix::SolveEqu(const float M[3][3], const float b[3], float x[3])
{
    float inverse[3][3];
    PseudoInv(M, inverse);
    float result[3];
    for (int i = 0; i < 3; ++i) {
        float sum = 0.0F;
        sum = sum + inverse[i][0] * b[0];
        sum = sum + inverse[i][1] * b[1];
        sum = sum + inverse[i][2] * b[2];
        result[i] = sum;
    }
    for (int i = 0; i < 3; ++i) {
        x[i] = result[i];
    }
    return true;
}
