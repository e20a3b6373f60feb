// A fake component library for the gateway tests: it implements the component interfaces, records
// every call, answers with results the test sets, and checks that no two threads interleave on a
// PDF instance. Built as "VemraComponent.so" in three variants (all factories; without the
// utility factory; without the conversion factory). The test reaches its state through the
// export "FakeComponentGetState".
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/contract/vemra_component_api.h"

struct FakeCall {
    std::string slot;  // "Open", "Close", ... (as the interface names them)
    std::thread::id thread;
    int instance;      // 0 the first PDF instance made (the gateway's shared one), then 1, 2, ...
    std::wstring arg;  // the first text argument, when there is one
};

struct FakeComponentState {
    void Reset() {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
        results.clear();
        pdfFactoryReturnsNull = false;
        convertFactoryReturnsNull = false;
        pdfMade = 0;
        pdfReleased = 0;
        attachments.clear();
        fonts.clear();
        documentId.clear();
        securityState = 0;
        interleavings = 0;
        lastEncrypt = {};
        lastWatermarkKind = 0;
        lastPreviewWidth = lastPreviewHeight = 0;
        lastProtectTitle.clear();
        lastImages.clear();
        onCall = nullptr;
    }
    // The result a slot gives; 0 unless set (GetFontList: 1).
    int ResultOf(const std::string& slot) {
        auto it = results.find(slot);
        if (it != results.end()) return it->second;
        return slot == "GetFontList" ? 1 : 0;
    }
    std::vector<std::string> Slots() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        for (const FakeCall& c : calls) out.push_back(c.slot);
        return out;
    }

    std::mutex lock;
    std::vector<FakeCall> calls;
    std::map<std::string, int> results;
    bool pdfFactoryReturnsNull = false;
    bool convertFactoryReturnsNull = false;
    int pdfMade = 0;
    int pdfReleased = 0;
    std::vector<_tag_attach_file> attachments;  // what GetAttachments reports
    std::vector<std::wstring> fonts;            // what GetFontList reports
    std::string documentId;                     // copied into the id buffer, at most 256 bytes
    int securityState = 0;
    int interleavings = 0;  // a call from another thread while a document was open
    struct {
        std::wstring user, owner;
        int permissions = 0, aes = 0, keyBytes = 0, metadata = 0;
    } lastEncrypt;
    int lastWatermarkKind = 0;
    int lastPreviewWidth = 0;
    int lastPreviewHeight = 0;
    std::wstring lastProtectTitle;
    std::vector<std::wstring> lastImages;
    // Runs inside every slot, without the lock, after the call was recorded.
    std::function<void(const std::string& slot)> onCall;
};

using FakeComponentGetStateFn = FakeComponentState* (*)();
