// What the PDF viewer control answers to: its interface ids and dispatch ids. Shared by the
// control library and the program's wrapper; no Qt here.
#pragma once

#include "platform/com_types.h"

namespace pdfviewer {

inline constexpr char kDispatchIid[] = "{9C4E2A71-B3D5-4F08-A6E2-7D1B5C93E084}";
inline constexpr char kEventsIid[] = "{2E6B8C14-5F37-4D92-9A0B-61C7E4F83D25}";

// Methods.
inline constexpr DISPID kOpenFile = 15;  // path, password -> bool
// path, password: the document is read on a worker (the caller's thread goes on), and
// kEventOpened follows; the page count is then 0 when it could not be opened.
inline constexpr DISPID kOpenFileLater = 16;
inline constexpr DISPID kGoToPage = 20;  // zero-based index (clamped to the document)
inline constexpr DISPID kNextPage = 92;
inline constexpr DISPID kPrevPage = 93;
inline constexpr DISPID kLoadLanguageFile = 95;  // path of a language file (format below)
// Properties (32-bit integers).
inline constexpr DISPID kPageCount = 2;    // get
inline constexpr DISPID kCurrentPage = 3;  // get, zero-based
inline constexpr DISPID kZoom = 5;         // get / put, percent (the viewer keeps it in 5..800)
// Creation switches: methods with one bool, recorded; 116 answers a bool.
inline constexpr DISPID kSwitches[] = {19, 49, 17, 116, 197, 198, 196};
inline constexpr DISPID kSwitchWithResult = 116;

// Events, sent to advised sinks synchronously, only after a change.
inline constexpr DISPID kEventZoomChanged = 3;
inline constexpr DISPID kEventPageChanged = 4;
// A kOpenFileLater ended (one that a later open overtook sends nothing).
inline constexpr DISPID kEventOpened = 5;

// The language file: UTF-8 XML, <strings><string name="..">text</string>...</strings>, names
// "prev_page", "next_page", "zoom_in", "zoom_out", "fit_width" (the context menu). Unknown names
// are ignored; a missing or unreadable file leaves the texts as they were.

inline constexpr int kMinZoom = 5;
inline constexpr int kMaxZoom = 800;

}  // namespace pdfviewer
