// Test build of the on-device adapter library without "KoMpiSysSetDeviceId".
extern "C" __attribute__((visibility("default"))) int KoMpiAdapterVariantNoSym() { return 0; }
