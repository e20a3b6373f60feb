// Service settings that reach no service: every base at port 0 of the loopback, where a connection
// is refused at once. Tests restore these after using a stand-in of their own, never the
// defaults, which lead to the user's own stand-in. The test programs' Config.ini (tests-bin/) says
// the same, so a test that sets nothing reaches nothing either.
#pragma once

#include <string>

#include "service/service_settings.h"

namespace testing_support {

inline constexpr const char* kNoServiceBase = "http://127.0.0.1:0";

inline ServiceSettings NoServiceSettings() {
    ServiceSettings s = ServiceSettings::Defaults();
    const std::string base = kNoServiceBase;
    s.apiBase = base + "/api";
    s.conversionBase = base + "/convert";
    s.wxaBase = base + "/wxa";
    s.updateBase = base + "/update";
    s.webBase = base + "/web";
    s.agreementBase = base + "/legal";
    s.makerBase = base + "/maker";
    s.memberBase = base + "/member";
    s.weiboBase = base + "/ext/weibo";
    return s;
}

}  // namespace testing_support
