// The toolkit's component interfaces: render objects and targets, image decoding, the log
// manager, message filters and timeline handlers. All are reference counted (IObjRef) and free
// of Qt types. Colours are colour values 0xAABBGGRR; pixel words are premultiplied 0xAARRGGBB
// (see toolkit/core/color.h). Render objects belong to the UI thread that made them.
#pragma once

#include <cstddef>

#include "toolkit/core/souicore.h"

namespace SOUI {

struct IRenderFactory;

enum OBJTYPE { OT_NULL = 0, OT_PEN = 1, OT_BRUSH = 2, OT_BITMAP = 3, OT_FONT = 4, OT_RGN = 5 };
enum EXPEND_MODE { EM_NULL = 0, EM_STRETCH = 1, EM_TILE = 2 };

struct IRenderObj : IObjRef {
    virtual OBJTYPE ObjectType() const = 0;
    virtual IRenderFactory* GetRenderFactory() const = 0;
};

struct IBitmap : IRenderObj {
    // Sets the size and copies w*h premultiplied pixel words from bits (null: transparent).
    virtual HRESULT Init(int w, int h, const void* bits) = 0;
    virtual UINT Width() const = 0;
    virtual UINT Height() const = 0;
    virtual SIZE Size() const = 0;
    virtual void* LockPixelBits() = 0;  // w*h words, row after row; valid until UnlockPixelBits
    virtual void UnlockPixelBits(void* bits) = 0;
    virtual const void* GetPixelBits() const = 0;
    // A smoothly resampled copy at another size.
    virtual HRESULT Scale(IBitmap** out, int w, int h) = 0;
};

struct IFont : IRenderObj {
    virtual const LOGFONT* LogFont() const = 0;
    virtual void UpdateFont(const LOGFONT* lf) = 0;
    virtual LPCWSTR FamilyName() const = 0;
    virtual int TextSize() const = 0;  // pixel height
    virtual BOOL IsBold() const = 0;
};

struct IPen : IRenderObj {
    virtual int GetWidth() const = 0;
    virtual int GetStyle() const = 0;
    virtual COLORREF GetColor() const = 0;
};

struct IBrush : IRenderObj {
    virtual COLORREF GetColor() const = 0;
};

struct IRenderTarget : IObjRef {
    virtual HRESULT Resize(SIZE sz) = 0;
    virtual SIZE GetSize() const = 0;
    // Flushes pending drawing (the target stays usable).
    virtual void Flush() = 0;

    virtual HRESULT PushClipRect(LPCRECT rect, UINT mode = RGN_AND) = 0;
    virtual HRESULT PopClip() = 0;
    virtual HRESULT GetClipBox(LPRECT rect) = 0;
    // True when the rectangle meets the area being drawn (the current clip).
    virtual BOOL IsRectVisible(LPCRECT rect) = 0;
    // Moves the origin; drawing coordinates are then relative to it. Returns the old offset.
    virtual HRESULT OffsetViewportOrg(int dx, int dy, POINT* oldOrg = nullptr) = 0;
    virtual HRESULT SetViewportOrg(POINT org) = 0;
    virtual POINT GetViewportOrg() const = 0;

    virtual HRESULT DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) = 0;
    virtual HRESULT MeasureText(LPCWSTR text, int count, SIZE* size) = 0;
    virtual HRESULT TextOut(int x, int y, LPCWSTR text, int count) = 0;
    virtual COLORREF SetTextColor(COLORREF color) = 0;
    virtual COLORREF GetTextColor() = 0;

    // Selects a font, pen or brush; the previous one of that kind goes to *old (AddRef'd) when given.
    virtual HRESULT SelectObject(IRenderObj* obj, IRenderObj** old = nullptr) = 0;
    virtual IRenderObj* GetCurrentObject(OBJTYPE type) = 0;

    virtual HRESULT FillSolidRect(LPCRECT rect, COLORREF color) = 0;
    virtual HRESULT FillSolidRoundRect(LPCRECT rect, POINT corner, COLORREF color) = 0;
    virtual HRESULT DrawRectangle(LPCRECT rect) = 0;  // current pen
    virtual HRESULT DrawRoundRect(LPCRECT rect, POINT corner) = 0;
    virtual HRESULT DrawLines(const POINT* points, size_t count) = 0;
    virtual HRESULT GradientFill(LPCRECT rect, BOOL vertical, COLORREF from, COLORREF to,
                                 BYTE alpha = 0xFF) = 0;
    // Clears to a colour, replacing what is there (alpha included).
    virtual HRESULT Clear(LPCRECT rect, COLORREF color) = 0;

    virtual HRESULT DrawBitmap(LPCRECT dest, IBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 0xFF) = 0;
    virtual HRESULT DrawBitmapEx(LPCRECT dest, IBitmap* bmp, LPCRECT src, UINT expandMode,
                                 BYTE alpha = 0xFF) = 0;
    virtual HRESULT DrawBitmap9Patch(LPCRECT dest, IBitmap* bmp, LPCRECT src, LPCRECT margins,
                                     UINT expandMode, BYTE alpha = 0xFF) = 0;
    // The pixel at (x, y) in target coordinates, un-premultiplied, as 0xAARRGGBB.
    virtual COLORREF GetPixel(int x, int y) = 0;
    // Copies the whole surface into a bitmap.
    virtual HRESULT GetBitmap(IBitmap** out) = 0;

    // Bridge for the toolkit's own window code: the surface (a QImage*). Not for program code.
    virtual void* GetNativeSurface() = 0;
};

// One decoded image: frames fully composited at the image size.
struct IImgX : IObjRef {
    virtual UINT GetFrameCount() const = 0;
    virtual SIZE GetSize() const = 0;
    // Premultiplied pixel words of frame i (w*h), null when i is out of range.
    virtual const std::uint32_t* GetFrameBits(UINT i) const = 0;
    // Delay of frame i in hundredths of a second (0 when the image gives none).
    virtual int GetFrameDelay(UINT i) const = 0;
};

struct IImgDecoderFactory : IObjRef {
    // Decodes PNG, JPEG, BMP, GIF, TIFF or ICO. Refuses images above the size limit; FALSE on failure.
    virtual BOOL DecodeFromMemory(const void* data, size_t size, IImgX** out) = 0;
    virtual BOOL DecodeFromFile(LPCWSTR path, IImgX** out) = 0;
    virtual LPCWSTR GetDescription() const = 0;
};

struct IRenderFactory : IObjRef {
    virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
    virtual void SetImgDecoderFactory(IImgDecoderFactory* factory) = 0;
    virtual BOOL CreateRenderTarget(IRenderTarget** out, int w, int h) = 0;
    virtual BOOL CreateFont(IFont** out, const LOGFONT& lf) = 0;
    virtual BOOL CreateBitmap(IBitmap** out) = 0;
    virtual BOOL CreatePen(int style, COLORREF color, int width, IPen** out) = 0;
    virtual BOOL CreateSolidColorBrush(COLORREF color, IBrush** out) = 0;
};

// Log manager component ("log4z"). Levels: 2 information, 3 warning, 4 error.
struct ILogMgr : IObjRef {
    virtual int CreateLogger(const char* name) = 0;  // logger id, -1 on failure
    virtual BOOL SetLoggerPath(int id, const char* folder) = 0;
    virtual BOOL Start() = 0;
    virtual void Stop() = 0;
    virtual BOOL PrePushLog(int id, int level) = 0;  // would a line at that level be kept?
    virtual BOOL PushLog(int id, int level, const char* filter, const char* log, const char* file, int line,
                         const char* func, const void* retAddr) = 0;
};

struct IMessageFilter {
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;

protected:
    ~IMessageFilter() = default;
};

struct ITimelineHandler {
    virtual void OnNextFrame() = 0;

protected:
    ~ITimelineHandler() = default;
};

// Tool tips: the host asks the application's factory for one tip.
struct TIPID {
    DWORD dwHi;   // widget handle
    DWORD dwLow;  // cookie
};
struct IToolTip : IMessageFilter {
    virtual void UpdateTip(const TIPID& id, CRect rc, LPCWSTR tip, int scale) = 0;
    virtual void ClearTip() = 0;
    virtual void RelayEvent(const MSG* msg) = 0;

protected:
    ~IToolTip() = default;
};
struct IToolTipFactory : IObjRef {
    virtual IToolTip* CreateToolTip(HWND host) = 0;
    virtual void DestroyToolTip(IToolTip* tip) = 0;
};

}  // namespace SOUI
