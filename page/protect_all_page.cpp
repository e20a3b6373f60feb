#include "page/protect_all_page.h"

#include "page/page_complete.h"
#include "page/page_pay_protect.h"
#include "toolkit/ui/tab_ctrl.h"

void ProtectAllPage::Init() {}

void ProtectAllPage::SetMode(int mode) {
    mode_ = mode;
    SetVisible(TRUE, TRUE);
    if (auto* pay = FindChildByName(L"pay_protect_panel")) pay->SetVisible(mode == 1, TRUE);
    if (auto* free = FindChildByName(L"free_protect_pan")) free->SetVisible(mode != 1, TRUE);
}

void ProtectAllPage::SetStep(int step) {
    step_ = step;
    // Pages of the tabs: tab_main 0 PAGE_PROTECT, 1 PAGE_PASSWORD, 2 PAGE_COMPLETE;
    // pay_tab_main 0 PAGE_PAY_PROTECT, 1 PAGE_COMPLETE.
    static constexpr struct { const wchar_t* tab; int page; } kTabs[] = {
        {L"tab_main", 0}, {L"tab_main", 1}, {L"tab_main", 2}, {L"pay_tab_main", 0}, {L"pay_tab_main", 1}};
    if (step < 0 || step > 4) return;
    if (auto* tab = FindChildByName2<SOUI::STabCtrl>(kTabs[step].tab)) tab->SetCurSel(kTabs[step].page);
    const bool buttons = step != 2 && step != 4;
    if (auto* row = FindChildByName(L"all_button")) row->SetVisible(buttons, TRUE);
    if (auto* next = FindChildByName(L"btn_allpage_setp_next")) next->SetVisible(step == 0, TRUE);
    if (auto* pre = FindChildByName(L"btn_allpage_setp_pre")) pre->SetVisible(step == 1, TRUE);
    if (auto* preview = FindChildByName(L"btn_protectpre")) preview->SetVisible(step == 1 || step == 3, TRUE);
    if (auto* protect = FindChildByName(L"btn_protect")) protect->SetVisible(step == 1 || step == 3, TRUE);
}

namespace {

// The first widget of class T under root, depth first.
template <class T>
T* FindByClass(SOUI::SWindow* root) {
    if (root == nullptr) return nullptr;
    for (UINT i = 0; i < root->GetChildrenCount(); ++i) {
        SOUI::SWindow* child = root->GetChild(i);
        if (child->IsClass(T::GetClassName())) return static_cast<T*>(child);
        if (T* found = FindByClass<T>(child)) return found;
    }
    return nullptr;
}

}  // namespace

PageComplete* ProtectAllPage::GetCompletePage() {
    return FindByClass<PageComplete>(FindChildByName(mode_ == 1 ? L"pay_tab_main" : L"tab_main"));
}

PagePayProtect* ProtectAllPage::GetPayPage() { return FindByClass<PagePayProtect>(FindChildByName(L"pay_tab_main")); }
