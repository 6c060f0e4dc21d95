// Visibility of the host stubs: every stub is a dynamic symbol of the
// library; the ones that a device library may replace are weak.
#pragma once

#define TCORE_STUB_API __attribute__((visibility("default")))
#define TCORE_STUB_WEAK __attribute__((weak))
