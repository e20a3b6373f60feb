/*
 * Binds the data-permission page's check boxes and radios, turns their states into a
 * PermissionSetting, and keeps eight of those check states as integers in the current user's
 * general settings file. Init must run first, because it fills the control pointers that every
 * later call reads; any pointer left null is skipped. SetDocument runs Load only once in the
 * page's life. Save writes the same eight keys, pairing each with a control through KeyedControls.
 * The two box handlers keep each option panel enabled along with its box, and every handler
 * reports the change with kItemId.
 */
#include "page/page_permission.h"

#include "page/page_bind.h"
#include "page/user_settings_file.h"

namespace {

using SOUI::EventArgs;
using SOUI::Subscriber;

// The keys in the order they are written, with their value when a key is missing.
struct KeyDefault {
    const wchar_t* key;
    int def;
};
// Entry i pairs with element i of KeyedControls in both Load and Save, so adding, dropping or
// reordering a key needs the same change there; the array holds 8 to match.
constexpr KeyDefault kKeys[] = {
    {L"check_copy", 1},        {L"check_print", 1},       {L"radio_print1", 1},
    {L"radio_print2", 0},      {L"radio_changeedit1", 1}, {L"radio_changeedit2", 0},
    {L"radio_changeedit3", 0}, {L"radio_changeedit4", 0},
};

}  // namespace

void PagePermission::Init() {
    checkCopy_ = BindChild(this, L"check_copy");
    checkPrint_ = BindChild(this, L"check_print");
    checkChangeEdit_ = BindChild(this, L"check_changeedit");
    radioPrint1_ = BindChild(this, L"radio_print1");
    radioPrint2_ = BindChild(this, L"radio_print2");
    capPrint_ = BindChild(this, L"cap_print");
    capChangeEdit_ = BindChild(this, L"cap_changeedit");
    const wchar_t* editNames[] = {L"radio_changeedit1", L"radio_changeedit2", L"radio_changeedit3",
                                  L"radio_changeedit4"};
    // Index 0 is the highest edit level; GetPermissionSetting maps index i to level 4 - i.
    for (int i = 0; i < 4; ++i) radioChangeEdit_[i] = BindChild(this, editNames[i]);

    // A control the layout lacks stays null and gets no subscription.
    auto subscribe = [this](SOUI::SWindow* w, bool (PagePermission::*fn)(EventArgs*)) {
        if (w != nullptr) w->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, Subscriber(fn, this));
    };
    // The two boxes get their own handlers because they also switch a panel and reset its radios.
    subscribe(checkPrint_, &PagePermission::OnPrintCheck);
    subscribe(checkChangeEdit_, &PagePermission::OnEditCheck);
    // These option controls need nothing beyond the change report.
    for (SOUI::SWindow* w :
         {radioPrint1_, radioPrint2_, radioChangeEdit_[0], radioChangeEdit_[1], radioChangeEdit_[2]})
        subscribe(w, &PagePermission::OnOptionClick);
    subscribe(checkCopy_, &PagePermission::OnOptionClick);
}

void PagePermission::SetDocument(SelectedDocInfo doc) {
    doc_ = std::move(doc);
    // Later documents keep whatever is on screen instead of reloading the file.
    if (loaded_) return;
    loaded_ = true;
    Load();
}

std::array<SOUI::SWindow*, 8> PagePermission::KeyedControls() const {
    return {checkCopy_,          checkPrint_,         radioPrint1_,        radioPrint2_,
            radioChangeEdit_[0], radioChangeEdit_[1], radioChangeEdit_[2], radioChangeEdit_[3]};
}

void PagePermission::Load() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
    // Without the file, the controls keep their layout states.
    if (!file.Exists()) return;
    const auto controls = KeyedControls();
    for (size_t i = 0; i < std::size(kKeys); ++i)
        if (controls[i] != nullptr) controls[i]->SetCheck(file.ReadInt(kKeys[i].key, kKeys[i].def) != 0);
    // The panels follow their boxes, as a click on the box would leave them.
    SetPanel(capPrint_, Checked(checkPrint_));
    SetPanel(capChangeEdit_, Checked(checkChangeEdit_));
}

void PagePermission::Save() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
    // Without a file name nothing is written.
    if (!file.HasName()) return;
    const auto controls = KeyedControls();
    UserSettingsFile::Batch batch;
    // A null control counts as unchecked and is written as 0.
    for (size_t i = 0; i < std::size(kKeys); ++i) batch.Int(kKeys[i].key, Checked(controls[i]) ? 1 : 0);
    if (!file.Write(batch)) VLOG_WARN("cannot write %s", platform::WideToUtf8(file.Path()).c_str());
}

PermissionSetting PagePermission::GetPermissionSetting() {
    setting_.copy = Checked(checkCopy_);
    // Box unticked gives 0; box ticked with the first radio gives 1; ticked with any other state
    // gives 2.
    setting_.printLevel = !Checked(checkPrint_) ? 0 : Checked(radioPrint1_) ? 1 : 2;
    if (!Checked(checkChangeEdit_)) {
        setting_.editLevel = 0;
    } else {
        // The first checked radio, highest level first; none checked keeps the level.
        for (int i = 0; i < 4; ++i)
            if (Checked(radioChangeEdit_[i])) {
                // Index 0 gives level 4 and index 3 gives level 1.
                setting_.editLevel = 4 - i;
                break;
            }
    }
    return setting_;
}

void PagePermission::SetPanel(SOUI::SWindow* panel, bool enabled) {
    if (panel != nullptr) panel->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

bool PagePermission::OnPrintCheck(EventArgs*) {
    const bool on = Checked(checkPrint_);
    SetPanel(capPrint_, on);
    if (on) {
        // Ticking the box starts at the second print radio; unticking clears both radios so
        // neither stays chosen inside a disabled panel.
        if (radioPrint2_ != nullptr) radioPrint2_->SetCheck(TRUE);
    } else {
        for (SOUI::SWindow* r : {radioPrint1_, radioPrint2_})
            if (r != nullptr) r->SetCheck(FALSE);
    }
    changed_.Notify(kItemId);
    return true;
}

bool PagePermission::OnEditCheck(EventArgs*) {
    const bool on = Checked(checkChangeEdit_);
    SetPanel(capChangeEdit_, on);
    if (on) {
        // Ticking the box starts at the first radio, which is level 4.
        if (radioChangeEdit_[0] != nullptr) radioChangeEdit_[0]->SetCheck(TRUE);
    } else {
        for (SOUI::SWindow* r : radioChangeEdit_)
            if (r != nullptr) r->SetCheck(FALSE);
    }
    changed_.Notify(kItemId);
    return true;
}

bool PagePermission::OnOptionClick(EventArgs*) {
    changed_.Notify(kItemId);
    return true;
}
