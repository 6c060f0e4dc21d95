// BLAS API (libtvl_cblas): matrix-vector and matrix-matrix products in
// extended, half-precision and 8-bit integer forms, each with a function that
// creates a reusable handle for the operation.
//
// The build shipped here is a stub for machines without the accelerator:
// every function writes one line to standard output and answers
// TVLBLAS_STUB_LIBRARY. No function reads its parameters, keeps state or
// starts a thread; all may be called from any thread.
#pragma once

#include <stdint.h>

// Status of every call of the stub build.
#define TVLBLAS_STUB_LIBRARY 100039

#ifdef __cplusplus
extern "C" {
#endif

// Operand transposition and element types are the API's 32-bit codes.
typedef int32_t tvlblasTranspose;
typedef int32_t tvlblasDataType;
typedef void* tvlblasHandle;

// y = alpha * op(A) * x + beta * y
int32_t tvlblasGemvEx(tvlblasTranspose transA, int32_t m, int32_t n, const void* alpha, const void* a, int32_t lda,
                      tvlblasDataType aType, const void* x, int32_t incx, tvlblasDataType xType, const void* beta,
                      void* y, int32_t incy, tvlblasDataType yType, tvlblasDataType computeType, void* stream);
int32_t tvlblasCreateHandleForGemvEx(tvlblasTranspose transA, int32_t m, int32_t n, tvlblasDataType aType,
                                     tvlblasDataType xType, tvlblasDataType yType, tvlblasDataType computeType,
                                     tvlblasHandle* handle);
int32_t tvlblasHgemv(tvlblasTranspose transA, int32_t m, int32_t n, const void* alpha, const void* a, int32_t lda,
                     const void* x, int32_t incx, const void* beta, void* y, int32_t incy, void* stream);
int32_t tvlblasCreateHandleForHgemv(tvlblasTranspose transA, int32_t m, int32_t n, tvlblasHandle* handle);
int32_t tvlblasS8gemv(tvlblasTranspose transA, int32_t m, int32_t n, const int32_t* alpha, const int8_t* a,
                      int32_t lda, const int8_t* x, int32_t incx, const int32_t* beta, int32_t* y, int32_t incy,
                      void* stream);
int32_t tvlblasCreateHandleForS8gemv(tvlblasTranspose transA, int32_t m, int32_t n, tvlblasHandle* handle);

// C = alpha * op(A) * op(B) + beta * C
int32_t tvlblasGemmEx(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n, int32_t k,
                      const void* alpha, const void* a, int32_t lda, tvlblasDataType aType, const void* b, int32_t ldb,
                      tvlblasDataType bType, const void* beta, void* c, int32_t ldc, tvlblasDataType cType,
                      tvlblasDataType computeType, void* stream);
int32_t tvlblasCreateHandleForGemmEx(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n, int32_t k,
                                     tvlblasDataType aType, tvlblasDataType bType, tvlblasDataType cType,
                                     tvlblasDataType computeType, tvlblasHandle* handle);
int32_t tvlblasHgemm(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n, int32_t k,
                     const void* alpha, const void* a, int32_t lda, const void* b, int32_t ldb, const void* beta,
                     void* c, int32_t ldc, void* stream);
int32_t tvlblasCreateHandleForHgemm(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n, int32_t k,
                                    tvlblasHandle* handle);
int32_t tvlblasS8gemm(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n, int32_t k,
                      const int32_t* alpha, const int8_t* a, int32_t lda, const int8_t* b, int32_t ldb,
                      const int32_t* beta, int32_t* c, int32_t ldc, void* stream);
int32_t tvlblasCreateHandleForS8gemm(tvlblasTranspose transA, tvlblasTranspose transB, int32_t m, int32_t n,
                                     int32_t k, tvlblasHandle* handle);

#ifdef __cplusplus
}  // extern "C"
#endif
