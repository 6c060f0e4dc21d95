// Exports of the vision operations.
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;

// The pattern repeated by the exports below: RunImageExport supplies the processor, the lambda
// calls the method of the same name, and its result becomes the export's result. No argument is
// tested here, so null handling rests with the processor.
tvlovraError tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                   tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig, void* stream) {
  // The lambda captures the parameters by reference, and they end with this call. It must
  // therefore run before RunImageExport returns and must not be stored or queued. The template
  // argument is a compile-time constant that differs for each export in this file, rising by one
  // in file order from 0x40013 to 0x40021; copying an export without changing it would make two
  // share a number.
  return tvl::ovra::RunImageExport<0x40013>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraVpcResizeAsync(channelDesc, inputDesc, outputDesc, resizeConfig, stream);
  });
}

tvlovraError tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                 tvlovraRoiConfig* cropArea, void* stream) {
  return tvl::ovra::RunImageExport<0x40014>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // The ROI record takes the place that the resize configuration has in the resize call. It is
    // passed as a pointer and its sides are not read here.
    return processor.tvlovraVpcCropAsync(channelDesc, inputDesc, outputDesc, cropArea, stream);
  });
}

tvlovraError tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                         tvlovraRoiConfig* pasteArea, void* stream) {
  return tvl::ovra::RunImageExport<0x40015>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // cropArea and pasteArea have the same type, as do inputDesc and outputDesc, so the compiler
    // will not notice a swap. Keep the order crop before paste, input before output.
    return processor.tvlovraVpcCropAndPasteAsync(channelDesc, inputDesc, outputDesc, cropArea, pasteArea, stream);
  });
}

tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, void* stream) {
  return tvl::ovra::RunImageExport<0x40016>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // The only picture operation here that takes nothing beyond the channel, the two picture
    // descriptions and the stream.
    return processor.tvlovraVpcConvertColorAsync(channelDesc, inputDesc, outputDesc, stream);
  });
}

tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                    tvlovraPicDesc* outputDesc, void* reserve, void* stream) {
  return tvl::ovra::RunImageExport<0x40017>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // reserve is forwarded as it came, without being read or required to be null. Both it and
    // stream are void pointers, so swapping them would compile silently.
    return processor.tvlovraVpcPyrDownAsync(channelDesc, inputDesc, outputDesc, reserve, stream);
  });
}

// cropAreas is declared as an array but is really a pointer to pointers, so its length is unknown
// here. roiNums and size are the only counts passed along, and this function does not compare them
// with the batches or with cropAreas; the caller has to keep them consistent.
tvlovraError tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                      uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                      tvlovraRoiConfig* cropAreas[], void* stream) {
  return tvl::ovra::RunImageExport<0x40018>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraVpcBatchCropAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas,
                                              stream);
  });
}

tvlovraError tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                              uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                              tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
                                              void* stream) {
  return tvl::ovra::RunImageExport<0x40019>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Two parallel pointer arrays of the same type follow the destination batch, crop first and
    // then paste. Neither carries a length of its own.
    return processor.tvlovraVpcBatchCropAndPasteAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs,
                                                      cropAreas, pasteAreas, stream);
  });
}

tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, tvlovraLutMap* lutMap, void* stream) {
  return tvl::ovra::RunImageExport<0x4001a>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // lutMap is the record type that tvlovraCreateLutMap returns and tvlovraGetLutMapData reads,
    // so the caller creates it beforehand and passes it in.
    return processor.tvlovraVpcEqualizeHistAsync(channelDesc, inputDesc, outputDesc, lutMap, stream);
  });
}

tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                       tvlovraPicDesc* outputDesc, tvlovraBorderConfig* borderConfig, void* stream) {
  return tvl::ovra::RunImageExport<0x4001b>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Takes a single border configuration, whereas the batch variant at the end of the file takes
    // an array of them. The record's values and sides are set beforehand through the
    // tvlovraSetBorderConfig functions.
    return processor.tvlovraVpcMakeBorderAsync(channelDesc, inputDesc, outputDesc, borderConfig, stream);
  });
}

// There is no output picture: the histogram record stands in that position. It is the type
// returned by tvlovraCreateHist, and tvlovraGetHistData and tvlovraGetHistRetCode work on the same
// record.
tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc, tvlovraHist* hist,
                                     void* reserve, void* stream) {
  return tvl::ovra::RunImageExport<0x4001c>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraVpcCalcHistAsync(channelDesc, srcPicDesc, hist, reserve, stream);
  });
}

tvlovraError tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                       tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                       tvlovraResizeConfig* resizeConfig, void* stream) {
  return tvl::ovra::RunImageExport<0x4001d>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Crop area comes before resize configuration, and both go to the processor in one call, so no
    // intermediate picture description is asked of the caller.
    return processor.tvlovraVpcCropResizeAsync(channelDesc, inputDesc, outputDesc, cropArea, resizeConfig, stream);
  });
}

tvlovraError tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                            uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                            tvlovraRoiConfig* cropAreas[], tvlovraResizeConfig* resizeConfig,
                                            void* stream) {
  return tvl::ovra::RunImageExport<0x4001e>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // The crop areas are an array, but there is one resizeConfig for the whole call, so the
    // interface offers no way to give each region its own interpolation.
    return processor.tvlovraVpcBatchCropResizeAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs,
                                                    cropAreas, resizeConfig, stream);
  });
}

tvlovraError tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                            tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                            tvlovraRoiConfig* pasteArea, tvlovraResizeConfig* resizeConfig,
                                            void* stream) {
  return tvl::ovra::RunImageExport<0x4001f>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Here the resize configuration follows both areas, although the name puts the resize between
    // crop and paste. Follow the parameter list, not the name, when adding a call.
    return processor.tvlovraVpcCropResizePasteAsync(channelDesc, inputDesc, outputDesc, cropArea, pasteArea,
                                                    resizeConfig, stream);
  });
}

tvlovraError tvlovraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                                 uint32_t* roiNums, uint32_t size,
                                                 tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[],
                                                 tvlovraRoiConfig* pasteAreas[], tvlovraResizeConfig* resizeConfig,
                                                 void* stream) {
  return tvl::ovra::RunImageExport<0x40020>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Combines the batch counts, the two area arrays and the single resize configuration. The
    // counts sit between the source and destination batches, an order shared by the batch exports
    // in this file.
    return processor.tvlovraVpcBatchCropResizePasteAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs,
                                                         cropAreas, pasteAreas, resizeConfig, stream);
  });
}

tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc* channelDesc,
                                                      tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                      uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                      tvlovraRoiConfig* cropAreas[], tvlovraBorderConfig* borderCfgs[],
                                                      tvlovraResizeConfig* resizeConfig, void* stream) {
  return tvl::ovra::RunImageExport<0x40021>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // borderCfgs takes the place of the paste areas and is an array of pointers, while
    // resizeConfig remains a single record. As with cropAreas, its length is not known or checked
    // here, so the caller must supply enough entries.
    return processor.tvlovraVpcBatchCropResizeMakeBorderAsync(
        channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, borderCfgs, resizeConfig, stream);
  });
}
