// Scripting a modal dialog that a click opens: the script acts inside the dialog's loop. A dialog
// the script did not expect (opened from inside it), or a script stopped by a failed assertion,
// ends its dialog with a failure instead of leaving the test waiting in the modal loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"

namespace page_test {

inline void InDialog(SOUI::SHostWnd& host, LPCWSTR button,
                     const std::function<void(SOUI::SHostDialog&)>& script) {
    SOUI::SHostDialog* outer = nullptr;
    SOUI::modal_hooks::SetShownScript([&](SOUI::SHostDialog* d) {
        if (outer != nullptr) {
            ADD_FAILURE() << "an unexpected dialog inside the scripted one";
            d->EndDialog(IDCANCEL);
            return;
        }
        outer = d;
        d->UpdateLayout();
        script(*d);
        if (testing::Test::HasFatalFailure()) d->EndDialog(IDCANCEL);
    });
    host.UpdateLayout();
    EXPECT_TRUE(SOUI::testkit::Click(host, button));
    SOUI::modal_hooks::SetShownScript(nullptr);
    EXPECT_NE(outer, nullptr) << "no dialog opened";
}

}  // namespace page_test
