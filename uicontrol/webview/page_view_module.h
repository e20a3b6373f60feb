// The page-view library (VemraPageView.so, in the program folder), which carries the web engine:
// the program loads it when the first browser control is shown, so that a run that shows no page
// never loads the engine or an OpenGL stack. Both sides include this header; the library includes
// nothing else of the program. UI thread only.
#pragma once

class QWidget;

// Switches of a view, as the browser control's attributes ask for them.
enum PageViewFlags : unsigned {
    kPageViewNoContextMenu = 1u << 0,
    kPageViewNoScrollBars = 1u << 1,
    kPageViewNoTextSelect = 1u << 2,
};

extern "C" {
// A child widget of `parent` showing `url` (a wide, terminated string) with `flags`; null on
// failure. The widget belongs to its parent.
using VemraPageViewCreateFn = QWidget* (*)(QWidget* parent, const wchar_t* url, unsigned flags);
// Shows another page in a view made by VemraPageViewCreate.
using VemraPageViewLoadFn = void (*)(QWidget* view, const wchar_t* url);
}

inline constexpr char kPageViewCreateExport[] = "VemraPageViewCreate";
inline constexpr char kPageViewLoadExport[] = "VemraPageViewLoad";
