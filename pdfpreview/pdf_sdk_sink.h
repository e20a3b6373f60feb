// IPDFSDKSink: what the PDF viewer's zoom and page changes are forwarded to. Neither call carries
// the new state; the receiver reads it from the viewer. Called on the UI thread, synchronously
// from inside the viewer's own call that made the change.
#pragma once

struct IPDFSDKSink {
    virtual void OnZoomChanged() = 0;
    virtual void OnPageChanged() = 0;
    // A document the viewer read on its worker is shown (its page count is 0 when it could not be
    // opened). Called on the UI thread, from the window's loop.
    virtual void OnOpened() = 0;

protected:
    ~IPDFSDKSink() = default;
};
