// SettingChangedCallback: how an option page tells the options page that its setting changed.
// The page calls it with its own item id (watermark 10041, expiry 10042, trial reading 10043,
// permission 10044, header/footer 10045, receipt 10046) and the context it was given.
#pragma once

using SettingChangedCallback = void (*)(int itemId, void* context);

// The callback and context an option page keeps; both null until set.
struct SettingChangedNotifier {
    SettingChangedCallback fn = nullptr;
    void* context = nullptr;

    void Set(SettingChangedCallback f, void* c) {
        fn = f;
        context = c;
    }
    void Notify(int itemId) const {
        if (fn != nullptr) fn(itemId, context);
    }
};
