// The toolkit's Qt-free core in one include: strings, conversions, geometry, layout sizes,
// colours, reference counting and locks.
#pragma once

#include "platform/win32_types.h"
#include "toolkit/core/color.h"
#include "toolkit/core/critical_section.h"
#include "toolkit/core/geometry.h"
#include "toolkit/core/layout_size.h"
#include "toolkit/core/obj_ref.h"
#include "toolkit/core/sstring.h"
#include "toolkit/core/string_convert.h"
