// PageComplete ("page_complete"): the completion page (link, QR code, password, output folder).
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageComplete : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageComplete, L"page_complete")
public:
    void Init() {}
    // Shows a finished protection (link or local panel, password, QR code, output folder); the
    // placeholder shows nothing.
    void ShowResult(ProtectSettingEx) {}
    // The protected file's path in the page's output-path text; set before ShowResult.
    void SetOutputPath(const SOUI::SStringW& path) { outputPath_ = path; }
    const SOUI::SStringW& GetOutputPath() const { return outputPath_; }

private:
    SOUI::SStringW outputPath_;
};
