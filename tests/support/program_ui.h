// The program's window side for tests: its compiled-in resources (layouts, skins, strings, UI
// definition) and named ids added to a toolkit application, and, when asked, its skin and window
// classes registered in the order the program registers them.
#pragma once

#include "app/composition/program_classes.h"
#include "resources/named_ids.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/res_provider.h"

namespace testing_support {

enum class ProgramClasses { kRegister, kLeaveOut };

inline void AddProgramUi(SOUI::SApplication& app, ProgramClasses classes = ProgramClasses::kRegister) {
    if (classes == ProgramClasses::kRegister) RegisterProgramSkins(app);
    SOUI::SAutoRefPtr<SOUI::IObjRef> obj;
    SOUI::CreateResProvider(SOUI::RES_PE, &obj);
    auto* program = static_cast<SOUI::IResProvider*>(obj.operator->());
    program->Init(0, 0);
    app.InitXmlNamedID(kProgramNamedIds, kProgramNamedIds_count, TRUE);
    app.AddResProvider(program, L"uidef:xml_init");  // the application keeps its reference
    if (classes == ProgramClasses::kRegister) RegisterProgramWindows(app);
}

}  // namespace testing_support
