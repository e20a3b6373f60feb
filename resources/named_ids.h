// The program's named-id table, generated at build time from its layouts: widget names to the
// numeric ids their windows receive. Sorted by name (UTF-16 code units) for the toolkit's search.
#pragma once

#include "toolkit/ui/app.h"

extern const SOUI::SNamedID::NAMEDVALUE kProgramNamedIds[];
extern const int kProgramNamedIds_count;
