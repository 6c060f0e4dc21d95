// The module interfaces that the system manager starts and routes to: those
// of the family the C API uses, that is of the process-wide wrapper manager,
// or of the manager a test put behind the exports (ScopedExportManager). The
// export frame defines them (api/ovra_export_frame.cpp, over
// ExportWrapperManager), so that the managers include nothing of the layer
// above them.
//
// Each runs the wrapper manager's InitOvraWrapper first and answers null
// while no family is installed; the interface stays owned by the wrapper
// manager. Thread-safe as the wrapper manager's getters are.
#pragma once

#include "interfaces/ovra_vdec_wrapper.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "interfaces/ovra_vpc_wrapper.h"

namespace ovra {

IVdecWrapper* ExportVdecWrapper();
IVencWrapper* ExportVencWrapper();
IVpcWrapper* ExportVpcWrapper();

}  // namespace ovra
