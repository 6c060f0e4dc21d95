// Stub build of the BLAS API: every function prints the stub line and
// answers the stub status.
#include "stub_line.h"
#include "tvlblas.h"

using stubs::RefuseAsStub;

extern "C" {

// Lets programs that call these matrix routines link, without computing anything. Each function
// ignores its unnamed parameters and goes straight to RefuseAsStub, so a call prints one line and
// returns 100039 whatever its sizes, types or pointers. No state is kept and no order of calls is
// needed; output buffers and handles stay as the caller left them. C linkage keeps parameter types
// out of the symbol names, so the linker does not notice a changed signature.
STUB_EXPORT int32_t tvlblasGemvEx(tvlblasTranspose, int32_t, int32_t, const void*, const void*, int32_t,
                                  tvlblasDataType, const void*, int32_t, tvlblasDataType, const void*, void*, int32_t,
                                  tvlblasDataType, tvlblasDataType, void*) {
  return RefuseAsStub();
}
// The handle behind the last pointer is not written, so the caller must test the status before
// using it; one set to null beforehand is still null afterwards.
STUB_EXPORT int32_t tvlblasCreateHandleForGemvEx(tvlblasTranspose, int32_t, int32_t, tvlblasDataType, tvlblasDataType,
                                                 tvlblasDataType, tvlblasDataType, tvlblasHandle*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasHgemv(tvlblasTranspose, int32_t, int32_t, const void*, const void*, int32_t, const void*,
                                 int32_t, const void*, void*, int32_t, void*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasCreateHandleForHgemv(tvlblasTranspose, int32_t, int32_t, tvlblasHandle*) {
  return RefuseAsStub();
}
// The writable int32_t array keeps its old contents: a buffer the caller zeroed still reads as
// zeros, and only the status tells that apart from a computed result.
STUB_EXPORT int32_t tvlblasS8gemv(tvlblasTranspose, int32_t, int32_t, const int32_t*, const int8_t*, int32_t,
                                  const int8_t*, int32_t, const int32_t*, int32_t*, int32_t, void*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasCreateHandleForS8gemv(tvlblasTranspose, int32_t, int32_t, tvlblasHandle*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasGemmEx(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t, const void*,
                                  const void*, int32_t, tvlblasDataType, const void*, int32_t, tvlblasDataType,
                                  const void*, void*, int32_t, tvlblasDataType, tvlblasDataType, void*) {
  return RefuseAsStub();
}
// A program that prepares its handle first meets the refusal here, before it calls tvlblasGemmEx.
STUB_EXPORT int32_t tvlblasCreateHandleForGemmEx(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t,
                                                 tvlblasDataType, tvlblasDataType, tvlblasDataType, tvlblasDataType,
                                                 tvlblasHandle*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasHgemm(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t, const void*,
                                 const void*, int32_t, const void*, int32_t, const void*, void*, int32_t, void*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasCreateHandleForHgemm(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t,
                                                tvlblasHandle*) {
  return RefuseAsStub();
}
STUB_EXPORT int32_t tvlblasS8gemm(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t, const int32_t*,
                                  const int8_t*, int32_t, const int8_t*, int32_t, const int32_t*, int32_t*, int32_t,
                                  void*) {
  return RefuseAsStub();
}
// RefuseAsStub does not remember having printed, so creating a handle and then calling
// tvlblasS8gemm anyway prints the line twice.
STUB_EXPORT int32_t tvlblasCreateHandleForS8gemm(tvlblasTranspose, tvlblasTranspose, int32_t, int32_t, int32_t,
                                                 tvlblasHandle*) {
  return RefuseAsStub();
}

}  // extern "C"
