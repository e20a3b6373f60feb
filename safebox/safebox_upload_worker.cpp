// CSafeBoxUploadDlg: the worker that fills the container, and its UI steps.
#include <algorithm>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/task_error_text.h"
#include "safebox/mclist_upload_adapter.h"
#include "safebox/safebox_upload_dlg.h"
#include "safebox/store/container_files.h"
#include "safebox/store/container_ops.h"
#include "safebox/upload_message_dlg.h"
#include "uicontrol/message_box_ex.h"

using namespace SOUI;

// Step blocks the worker until fn has run on the UI thread. That wait is what lets fn be taken by
// reference and lets lambdas write the worker's locals, such as choice and applyToAll.
void CSafeBoxUploadDlg::Step(const std::function<void()>& fn) {
    // Counted before it is flagged: a lock that sees the flag also sees this step as not yet begun.
    ++m_nStepsSent;
    m_bInStep = true;
    CAppContext::Instance().RunOnUiThread([this, &fn] {
        // Both counters change only here, on the UI thread. If m_nStepsEntered is below
        // m_nStepsSent, a requested step is still queued and has not begun.
        ++m_nStepsEntered;
        ++m_nStepDepth;
        fn();
        // The depth drops after fn returns, even when fn ended the dialog, so InsideStep is true
        // only while a step's body is running.
        --m_nStepDepth;
    });
    m_bInStep = false;
}

// The component calls this on the worker thread during AddAttachment. Returning false asks it to
// stop the current file.
bool CSafeBoxUploadDlg::OnAttachProgress(int done, int total, void* user) {
    auto* self = static_cast<CSafeBoxUploadDlg*>(user);
    // With no dialog to report to, the attach simply goes on.
    if (self == nullptr) return true;
    if (self->m_bCancel) return false;
    const int percent = safebox::UploadPercent(self->m_nFilesDone, self->m_nFileCount, done, total);
    // Comparing with the last percent shown avoids a blocking UI round trip for every callback
    // that leaves the number unchanged.
    if (percent == self->m_nShownPercent) return true;
    self->m_nShownPercent = percent;
    self->Step([self, percent] { self->ShowProgress(percent); });
    return true;
}

// ---- UI steps (UI thread)

void CSafeBoxUploadDlg::ShowProgress(int percent) {
    // A step that arrives after ended_ is set must leave the windows alone.
    if (ended_) return;
    if (SWindow* text = FindChildByName(L"upload_panel_text")) {
        SStringW line;
        line.Format(L"文件上传中%d%%", percent);
        text->SetWindowText(line);
    }
    if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(TRUE, TRUE);
}

INT_PTR CSafeBoxUploadDlg::AskClash(const std::wstring& name, const std::wstring& proposal,
                                    bool* applyToAll) {
    // With no prompt shown, the answer is kSkip. On a cancel, the worker breaks right after this
    // step, so the skip is never counted.
    if (ended_ || m_bCancel) return UploadMessageDlg::kSkip;
    // m_nShownPercent starts at -1, so the clamp shows 0% when no progress has been reported yet.
    ShowProgress(std::max<int>(m_nShownPercent, 0));
    UploadMessageDlg prompt(name.c_str(), proposal.c_str());
    // m_pPrompt points at this local only while its modal loop runs, so that EndByLock can end the
    // prompt.
    m_pPrompt = &prompt;
    const INT_PTR choice = prompt.DoModal(nullptr);
    m_pPrompt = nullptr;
    // applyToAll is only ever raised here. Once it is true, the worker reuses the last choice for
    // every later clash without asking.
    if (prompt.ApplyToAll()) *applyToAll = true;
    if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(FALSE, TRUE);
    return choice;
}

void CSafeBoxUploadDlg::ShowSaving() {
    if (ended_) return;
    // While the container is written, a fixed 99% is shown and the cancel button is disabled.
    if (SWindow* text = FindChildByName(L"upload_panel_text")) text->SetWindowText(L"文件上传99%");
    if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(TRUE, TRUE);
    if (SWindow* cancel = FindChildByName(L"btn_process_cancel")) cancel->EnableWindow(FALSE, TRUE);
}

int CSafeBoxUploadDlg::ShowResult(const wchar_t* text, const wchar_t* caption) {
    return SMessageBoxEx(m_hWnd, text, caption, MB_OK, GetScale(), L"", L"我知道了");
}

// Finish runs as the worker's last UI step and decides the dialog's return code.
void CSafeBoxUploadDlg::Finish(Outcome outcome, int uploaded, const std::wstring& saveError) {
    if (ended_) return;
    if (SWindow* text = FindChildByName(L"upload_panel_text")) text->SetWindowText(L"文件上传中");
    if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(FALSE, TRUE);
    // A lock or a cancel ends quietly: the user asked for it. (A cancel that came after the
    // container was written no longer counts: the worker reports kDone then.)
    if (m_bLocked || outcome == Outcome::kCancelled) return EndDialog(kStopped);
    switch (outcome) {
        case Outcome::kOpenFailed:
            // Nothing was written: back to editing, "完成" may be pressed again.
            ShowResult(L"保存失败", L"上传结果");
            // ShowResult is modal and a lock may end the dialog meanwhile, so editing comes back
            // only if ended_ is still unset.
            if (!ended_) SetUploading(false);
            return;
        case Outcome::kFailed:
            ShowResult(L"保存失败", L"上传结果");
            return EndDialog(kStopped);
        case Outcome::kAllSkipped:
            return EndDialog(kStopped);
        case Outcome::kSaveFailed:
            ShowResult(saveError.empty() ? L"保存失败" : saveError.c_str(), L"上传结果");
            return EndDialog(kFinished);
        case Outcome::kDone: {
            SStringW line;
            line.Format(L"共%d个文件上传成功", uploaded);
            ShowResult(line.c_str(), L"上传完成");
            return EndDialog(kFinished);
        }
        case Outcome::kCancelled:
            break;
    }
    // Only kCancelled gets here, and the early return already handles it.
    EndDialog(kStopped);
}

// ---- the worker (its own thread)

void CSafeBoxUploadDlg::UploadWorker(Job job) {
    // outcome starts at kDone and is only lowered, either inside the lambda or after the save.
    Outcome outcome = Outcome::kDone;
    int uploaded = 0;
    CComponentGateway* gateway = CComponentGateway::Instance();
    // Made before anything is read: a kill from here on leaves a journal that the next unlock
    // reports. The temporary only ever receives encrypted bytes (container_files.h).
    safebox::ContainerTemp temp(job.tempFolder, job.what);
    // The lambda lets each early exit fall through to the single close-and-finish path below.
    [&] {
        if (!temp.ok()) {
            outcome = Outcome::kSaveFailed;
            return;
        }
        if (gateway == nullptr || gateway->Open(job.source, job.sourcePassword) != 0) {
            outcome = Outcome::kOpenFailed;
            return;
        }
        // From here the shared instance is this thread's until Close.
        std::vector<std::wstring> names = job.present;
        // Indices below presentCount are the container's own attachments. Each is recorded once:
        // replacing "a.pdf" twice gives replacedOrSkipped 2 but replacedPresent size 1.
        const size_t presentCount = job.present.size();
        std::vector<size_t> replacedPresent;
        int replacedOrSkipped = 0;
        size_t skipped = 0;
        bool applyToAll = false;
        // choice survives across iterations, which is how applyToAll replays the last answer.
        INT_PTR choice = UploadMessageDlg::kSkip;
        int result = 0;
        const int count = static_cast<int>(job.items.size());
        for (const UploadFileItem& item : job.items) {
            if (m_bCancel) break;
            const std::wstring name = item.name.ToStd();
            const std::wstring path = item.path.ToStd();
            const auto clash = std::find(names.begin(), names.end(), name);
            if (clash == names.end()) {
                result = gateway->AddAttachment(path, name, &CSafeBoxUploadDlg::OnAttachProgress, this);
                if (result == 0) names.push_back(name);
            } else {
                const size_t index = static_cast<size_t>(clash - names.begin());
                const std::wstring proposal = safebox::ProposeCopyName(name, names);
                // Step returns only after the user has answered, so choice and applyToAll are read
                // after the UI thread wrote them.
                if (!applyToAll) Step([&] { choice = AskClash(name, proposal, &applyToAll); });
                if (m_bCancel) break;
                if (choice == UploadMessageDlg::kReplace) {
                    if (index < presentCount && std::find(replacedPresent.begin(), replacedPresent.end(),
                                                          index) == replacedPresent.end())
                        replacedPresent.push_back(index);
                    ++replacedOrSkipped;
                    // Replacement removes the old attachment and adds the new one under the same
                    // name. A failure at either step leaves result nonzero and stops the loop.
                    result = gateway->RemoveAttachment(name);
                    if (result == 0)
                        result =
                            gateway->AddAttachment(path, name, &CSafeBoxUploadDlg::OnAttachProgress, this);
                } else if (choice == UploadMessageDlg::kRename) {
                    result =
                        gateway->AddAttachment(path, proposal, &CSafeBoxUploadDlg::OnAttachProgress, this);
                    if (result == 0) names.push_back(proposal);
                } else {
                    // A skip counts as success, so the loop goes on.
                    result = 0;
                    ++replacedOrSkipped;
                    ++skipped;
                }
                // Hides the overlay that progress steps may have shown during the attach. This
                // also runs when applyToAll skipped the prompt.
                Step([this] {
                    if (!ended_)
                        if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(FALSE, TRUE);
                });
            }
            // Any failed attachment stops the upload: nothing is written into the store.
            if (result != 0) break;
            // The pre-increment counts this file, skipped or not, before the percent is computed.
            const int percent = safebox::UploadPercent(++m_nFilesDone, count, 0, 0);
            if (percent != m_nShownPercent) {
                m_nShownPercent = percent;
                Step([this, percent] { ShowProgress(percent); });
            }
        }
        // A cancel takes precedence over a failed attachment.
        if (m_bCancel) {
            outcome = Outcome::kCancelled;
        } else if (result != 0) {
            outcome = Outcome::kFailed;
        } else if (skipped == job.items.size()) {
            outcome = Outcome::kAllSkipped;
        } else {
            Step([this] { ShowSaving(); });
            uploaded =
                safebox::UploadedCount(count, replacedOrSkipped, static_cast<int>(replacedPresent.size()));
        }
    }();
    if (outcome != Outcome::kDone || m_bCancel) {
        if (gateway) gateway->Close();
        if (outcome == Outcome::kDone) outcome = Outcome::kCancelled;
        const std::wstring saveError =
            outcome == Outcome::kSaveFailed
                ? GetContainerWriteErrorText(temp.error(), job.target).value_or(std::wstring())
                : std::wstring();
        Step([this, outcome, saveError] { Finish(outcome, 0, saveError); });
        return;
    }
    // A new container gets its password, while add mode passes nullptr. The predicate lets the
    // save poll for a cancel.
    const int result = safebox::SaveUploadedContainer(
        *gateway, temp, job.target, job.addMode == kAddToContainer ? nullptr : &job.password,
        [this] { return m_bCancel.load(); });
    // A failure that follows a cancel is reported as a cancel, so the dialog ends quietly with
    // kStopped.
    if (result == safebox::kContainerWriteCancelled || (result != 0 && m_bCancel))
        outcome = Outcome::kCancelled;
    else if (result != 0)
        outcome = Outcome::kSaveFailed;
    std::wstring saveError;
    if (outcome == Outcome::kSaveFailed)
        saveError = GetContainerWriteErrorText(result, job.target).value_or(std::wstring());
    // After this step returns, temp's destructor removes any uncommitted temporary and the
    // journal.
    Step([this, outcome, uploaded, saveError] { Finish(outcome, uploaded, saveError); });
}
