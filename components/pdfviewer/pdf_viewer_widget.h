// The viewer's window: the pages of a PDF one under another, scrolled, zoomed in percent
// (100 % is the page's real size: 96/72 pixels a point at the host's scale 100), Ctrl+wheel zoom,
// a small context menu. It tracks the current page and the zoom and reports each change once.
#pragma once

#include <QPdfDocument>
#include <QPdfView>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class PdfViewerWidget : public QPdfView {
    Q_OBJECT
public:
    PdfViewerWidget(QWidget* parent, int scale);
    ~PdfViewerWidget() override;

    // False (and no pages) when the file cannot be opened or the password is wrong.
    bool OpenFile(const QString& path, const QString& password);
    // Opens the file on a worker: the document shown so far goes at once, and this thread goes on
    // drawing and answering while a large document is read. onOpened follows on this thread, with
    // what OpenFile would have answered; an open started later, or this widget's end, drops it.
    void OpenFileLater(const QString& path, const QString& password);
    int PageCount() const;
    int CurrentPage() const { return current_; }
    void GoToPage(int index);
    int Zoom() const { return zoom_; }
    void SetZoom(int percent);
    // The zoom at which the widest page fills the width.
    int FitZoom() const;
    void LoadLanguageFile(const QString& path);
    QString Text(const char* name) const;

    // Called after the zoom (true) or the current page (false) changed.
    std::function<void(bool zoom)> onChange;
    // Called when an OpenFileLater ended, on the widget's thread.
    std::function<void(bool opened)> onOpened;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyZoom();
    void SetCurrent(int page);
    void ScrollToPage(int index);
    // Shows `document` (loaded or not) in place of the one shown so far; what OpenFile answers.
    bool Show(std::unique_ptr<QPdfDocument> document);

    std::unique_ptr<QPdfDocument> document_;
    // The number of the latest OpenFileLater: a worker's document for an earlier one is dropped.
    std::uint64_t opening_ = 0;
    int scale_;
    int zoom_ = 100;
    int current_ = 0;
    bool jumping_ = false;
    std::map<QString, QString> texts_;
};
