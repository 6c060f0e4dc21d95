/*
 * Descriptor media API (libtvl_ovra): picture, batch-picture and stream
 * descriptors, media device memory, and the LUT map, border configuration
 * and histogram of the version-200 vision operations.
 *
 * A descriptor belongs to the caller from its create call to its destroy
 * call; the buffers its `data` names stay the caller's. Setters store their
 * value unchecked (the operations enforce the limits) and answer 0, or
 * TVL_OVRA_ERROR_INVALID_PARAM for a null descriptor; getters answer 0 (null
 * for pointers) for a null descriptor. No descriptor is locked: use one from
 * one thread at a time.
 */
#ifndef TVL_OVRA_DESCRIPTORS_H
#define TVL_OVRA_DESCRIPTORS_H

#include "tvl_ovra_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Picture descriptors. */
TVL_OVRA_API tvlovraPicDesc* tvlovraCreatePicDesc(void);
TVL_OVRA_API tvlovraError tvlovraDestroyPicDesc(tvlovraPicDesc* picDesc);
TVL_OVRA_API tvlovraError tvlovraSetPicDescData(tvlovraPicDesc* picDesc, void* dataDev);
TVL_OVRA_API tvlovraError tvlovraSetPicDescSize(tvlovraPicDesc* picDesc, uint32_t size);
TVL_OVRA_API tvlovraError tvlovraSetPicDescFormat(tvlovraPicDesc* picDesc, tvlovraPixelFormat format);
TVL_OVRA_API tvlovraError tvlovraSetPicDescWidth(tvlovraPicDesc* picDesc, uint32_t width);
TVL_OVRA_API tvlovraError tvlovraSetPicDescHeight(tvlovraPicDesc* picDesc, uint32_t height);
TVL_OVRA_API tvlovraError tvlovraSetPicDescWidthStride(tvlovraPicDesc* picDesc, uint32_t widthStride);
TVL_OVRA_API tvlovraError tvlovraSetPicDescHeightStride(tvlovraPicDesc* picDesc, uint32_t heightStride);
TVL_OVRA_API tvlovraError tvlovraSetPicDescRetCode(tvlovraPicDesc* picDesc, uint32_t retCode);
TVL_OVRA_API void* tvlovraGetPicDescData(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescSize(const tvlovraPicDesc* picDesc);
TVL_OVRA_API tvlovraPixelFormat tvlovraGetPicDescFormat(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescWidth(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescHeight(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescWidthStride(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescHeightStride(const tvlovraPicDesc* picDesc);
TVL_OVRA_API uint32_t tvlovraGetPicDescRetCode(const tvlovraPicDesc* picDesc);

/* Batch-picture descriptors: 1 to 256 pictures, owned by the batch. */
TVL_OVRA_API tvlovraBatchPicDesc* tvlovraCreateBatchPicDesc(uint32_t batchSize);
TVL_OVRA_API tvlovraPicDesc* tvlovraGetPicDesc(tvlovraBatchPicDesc* batchPicDesc, uint32_t index);
TVL_OVRA_API tvlovraError tvlovraDestroyBatchPicDesc(tvlovraBatchPicDesc* batchPicDesc);

/* Stream descriptors. */
TVL_OVRA_API tvlovraStreamDesc* tvlovraCreateStreamDesc(void);
TVL_OVRA_API tvlovraError tvlovraDestroyStreamDesc(tvlovraStreamDesc* streamDesc);
TVL_OVRA_API tvlovraError tvlovraSetStreamDescData(tvlovraStreamDesc* streamDesc, void* dataDev);
TVL_OVRA_API tvlovraError tvlovraSetStreamDescSize(tvlovraStreamDesc* streamDesc, uint32_t size);
TVL_OVRA_API tvlovraError tvlovraSetStreamDescFormat(tvlovraStreamDesc* streamDesc, uint32_t format);
TVL_OVRA_API tvlovraError tvlovraSetStreamDescTimestamp(tvlovraStreamDesc* streamDesc, uint64_t timestamp);
TVL_OVRA_API tvlovraError tvlovraSetStreamDescRetCode(tvlovraStreamDesc* streamDesc, uint32_t retCode);
/* Any nonzero eos is stored as 1. */
TVL_OVRA_API tvlovraError tvlovraSetStreamDescEos(tvlovraStreamDesc* streamDesc, uint8_t eos);
TVL_OVRA_API void* tvlovraGetStreamDescData(const tvlovraStreamDesc* streamDesc);
TVL_OVRA_API uint32_t tvlovraGetStreamDescSize(const tvlovraStreamDesc* streamDesc);
TVL_OVRA_API uint32_t tvlovraGetStreamDescFormat(const tvlovraStreamDesc* streamDesc);
TVL_OVRA_API uint64_t tvlovraGetStreamDescTimestamp(const tvlovraStreamDesc* streamDesc);
TVL_OVRA_API uint32_t tvlovraGetStreamDescRetCode(const tvlovraStreamDesc* streamDesc);
TVL_OVRA_API uint8_t tvlovraGetStreamDescEos(const tvlovraStreamDesc* streamDesc);

/* Media device memory for picture and stream buffers; tvlovraFree(NULL)
 * answers TVL_OVRA_ERROR_INVALID_PARAM. */
TVL_OVRA_API tvlovraError tvlovraMalloc(void** devPtr, size_t size);
TVL_OVRA_API tvlovraError tvlovraFree(void* devPtr);

/* LUT maps of histogram equalisation (engine versions 200 and 300). */
TVL_OVRA_API tvlovraLutMap* tvlovraCreateLutMap(void);
TVL_OVRA_API tvlovraError tvlovraDestroyLutMap(tvlovraLutMap* lutMap);
TVL_OVRA_API uint32_t tvlovraGetLutMapDims(const tvlovraLutMap* lutMap);
/* Table `dim`: its address and number of entries. */
TVL_OVRA_API tvlovraError tvlovraGetLutMapData(const tvlovraLutMap* lutMap, uint32_t dim, uint8_t** data,
                                               uint32_t* len);

/* Border configurations (engine versions 200 and 300). */
TVL_OVRA_API tvlovraBorderConfig* tvlovraCreateBorderConfig(void);
TVL_OVRA_API tvlovraError tvlovraDestroyBorderConfig(tvlovraBorderConfig* borderConfig);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigValue(tvlovraBorderConfig* borderConfig, uint32_t index, double value);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigBorderType(tvlovraBorderConfig* borderConfig, uint32_t borderType);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigTop(tvlovraBorderConfig* borderConfig, uint32_t top);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigBottom(tvlovraBorderConfig* borderConfig, uint32_t bottom);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigLeft(tvlovraBorderConfig* borderConfig, uint32_t left);
TVL_OVRA_API tvlovraError tvlovraSetBorderConfigRight(tvlovraBorderConfig* borderConfig, uint32_t right);
TVL_OVRA_API double tvlovraGetBorderConfigValue(const tvlovraBorderConfig* borderConfig, uint32_t index);
TVL_OVRA_API uint32_t tvlovraGetBorderConfigBorderType(const tvlovraBorderConfig* borderConfig);
TVL_OVRA_API uint32_t tvlovraGetBorderConfigTop(const tvlovraBorderConfig* borderConfig);
TVL_OVRA_API uint32_t tvlovraGetBorderConfigBottom(const tvlovraBorderConfig* borderConfig);
TVL_OVRA_API uint32_t tvlovraGetBorderConfigLeft(const tvlovraBorderConfig* borderConfig);
TVL_OVRA_API uint32_t tvlovraGetBorderConfigRight(const tvlovraBorderConfig* borderConfig);

/* Histograms (engine versions 200 and 300): 3 x 256 u32 bins. */
TVL_OVRA_API tvlovraHist* tvlovraCreateHist(void);
TVL_OVRA_API tvlovraError tvlovraDestroyHist(tvlovraHist* hist);
TVL_OVRA_API tvlovraError tvlovraClearHist(tvlovraHist* hist);
TVL_OVRA_API uint32_t tvlovraGetHistDims(tvlovraHist* hist);
TVL_OVRA_API tvlovraError tvlovraGetHistData(tvlovraHist* hist, uint32_t dim, uint32_t** data, uint16_t* len);
TVL_OVRA_API uint32_t tvlovraGetHistRetCode(tvlovraHist* hist);

#ifdef __cplusplus
}
#endif

#endif /* TVL_OVRA_DESCRIPTORS_H */
