// The document-task test environment lives in tests/support/ (the main window's and the wizard's
// end-to-end tests use it too); this name stays for tests written against the old place.
#pragma once

#include "tests/support/doc_task_env.h"
