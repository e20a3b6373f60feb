// Helpers shared by the toolkit's Qt-facing sources. Internal: never included by program code.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include "toolkit/ui/interfaces.h"

namespace SOUI {

const QImage* BitmapImage(IBitmap* bmp);

inline QString ToQString(LPCWSTR s) { return s ? QString::fromWCharArray(s) : QString(); }
inline QString ToQString(const SStringW& s) { return QString::fromWCharArray(s.c_str(), s.GetLength()); }
inline SStringW FromQString(const QString& s) {
    std::wstring w = s.toStdWString();
    return SStringW(w);
}
inline QRect ToQRectR(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// The native window role for Win32 styles: a popup tool window (menu, drop-down, toast, tip) is a
// Qt::ToolTip, a tool window alone a Qt::Tool, anything else a Qt::Window.
Qt::WindowType WindowTypeForStyle(DWORD style, DWORD exStyle);

inline CRect FromQRect(const QRect& r) {
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

}  // namespace SOUI
