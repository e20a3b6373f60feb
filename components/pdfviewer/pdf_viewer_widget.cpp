#include "components/pdfviewer/pdf_viewer_widget.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPdfPageNavigator>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

#include "components/pdfviewer/pdf_viewer_ids.h"

namespace {

// Qt's view draws a page at zoomFactor * (logical dpi / 72) pixels a point.
double LogicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

PdfViewerWidget::PdfViewerWidget(QWidget* parent, int scale)
    : QPdfView(parent), document_(std::make_unique<QPdfDocument>()), scale_(scale > 0 ? scale : 100) {
    texts_ = {{"prev_page", "Previous page"},
              {"next_page", "Next page"},
              {"zoom_in", "Zoom in"},
              {"zoom_out", "Zoom out"},
              {"fit_width", "Fit width"}};
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::Custom);
    setDocument(document_.get());
    QPalette grey = viewport()->palette();
    grey.setColor(QPalette::Dark, QColor(0xab, 0xab, 0xab));
    grey.setColor(QPalette::Window, QColor(0xab, 0xab, 0xab));
    viewport()->setPalette(grey);
    setPalette(grey);
    ApplyZoom();
    // A scroll by the user moves the current page; our own jumps set it themselves.
    connect(pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this](int page) {
        if (!jumping_) SetCurrent(page);
    });
}

// The base classes still run (and the navigator still signals) after this object's members are
// gone: nothing may reach them from there.
PdfViewerWidget::~PdfViewerWidget() {
    onChange = nullptr;
    disconnect(pageNavigator(), nullptr, this, nullptr);
    setDocument(nullptr);
}

namespace {

// Loads the file into `document`; false (and the document closed) when it has no pages to show.
bool Load(QPdfDocument& document, const QString& path, const QString& password) {
    document.setPassword(password);
    const bool opened = document.load(path) == QPdfDocument::Error::None && document.pageCount() > 0;
    if (!opened) document.close();
    return opened;
}

}  // namespace

bool PdfViewerWidget::OpenFile(const QString& path, const QString& password) {
    ++opening_;  // an open still on a worker is overtaken
    auto document = std::make_unique<QPdfDocument>();
    Load(*document, path, password);
    return Show(std::move(document));
}

void PdfViewerWidget::OpenFileLater(const QString& path, const QString& password) {
    const std::uint64_t ticket = ++opening_;
    // Nothing of the earlier document stays in view while the new one is read (its pages would
    // ask the PDF reader, which the worker holds while it reads).
    Show(std::make_unique<QPdfDocument>());
    QThread* home = thread();
    QPointer<PdfViewerWidget> self(this);
    QThreadPool::globalInstance()->start([self, ticket, home, path, password] {
        // Made, read and handed over by the worker: the document belongs to this widget's thread
        // before it reaches it.
        auto document = std::make_shared<std::unique_ptr<QPdfDocument>>(std::make_unique<QPdfDocument>());
        const bool opened = Load(**document, path, password);
        (*document)->moveToThread(home);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ticket, document, opened] {
                if (!self || self->opening_ != ticket) return;  // the document goes with the lambda
                self->Show(std::move(*document));
                if (self && self->onOpened) self->onOpened(opened);
            },
            Qt::QueuedConnection);
    });
}

bool PdfViewerWidget::Show(std::unique_ptr<QPdfDocument> document) {
    const bool opened = document->status() == QPdfDocument::Status::Ready && document->pageCount() > 0;
    std::unique_ptr<QPdfDocument> shown = std::move(document_);
    document_ = std::move(document);
    setDocument(document_.get());
    shown.reset();
    SetZoom(opened ? FitZoom() : zoom_);
    ScrollToPage(0);
    SetCurrent(0);
    return opened;
}

int PdfViewerWidget::PageCount() const {
    return document_->status() == QPdfDocument::Status::Ready ? document_->pageCount() : 0;
}

void PdfViewerWidget::GoToPage(int index) {
    const int count = PageCount();
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    ScrollToPage(index);
    SetCurrent(index);
}

// Pages lie one under another as the view lays them out: each page's size in pixels rounded, the
// view's spacing between them and its margins around them.
void PdfViewerWidget::ScrollToPage(int index) {
    const double pixelsPerPoint = zoomFactor() * LogicalDpi() / 72.0;
    int y = 0;
    for (int i = 0; i < index; ++i)
        y += static_cast<int>(std::lround(document_->pagePointSize(i).height() * pixelsPerPoint)) +
             pageSpacing();
    jumping_ = true;
    verticalScrollBar()->setValue(y);
    jumping_ = false;
}

void PdfViewerWidget::SetZoom(int percent) {
    percent = std::clamp(percent, pdfviewer::kMinZoom, pdfviewer::kMaxZoom);
    if (percent == zoom_) return;
    const int page = current_;
    zoom_ = percent;
    ApplyZoom();
    // Keep the current page in view across the new layout.
    if (PageCount() > 0) ScrollToPage(page);
    if (onChange) onChange(true);
}

void PdfViewerWidget::ApplyZoom() { setZoomFactor(zoom_ / 100.0 * scale_ / 100.0 * 96.0 / LogicalDpi()); }

int PdfViewerWidget::FitZoom() const {
    double widest = 0;
    for (int i = 0; i < PageCount(); ++i) widest = std::max(widest, document_->pagePointSize(i).width());
    // A document of several pages will need the vertical scroll bar: its room is taken already.
    const QMargins margins = documentMargins();
    const int room = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - margins.left() -
                     margins.right();
    if (widest <= 0 || room <= 0) return 100;
    const double pixelsAtHundred = widest * 96.0 / 72.0 * scale_ / 100.0;
    return std::clamp(static_cast<int>(std::floor(room / pixelsAtHundred * 100.0)), pdfviewer::kMinZoom,
                      pdfviewer::kMaxZoom);
}

void PdfViewerWidget::SetCurrent(int page) {
    if (page == current_) return;
    current_ = page;
    if (onChange) onChange(false);
}

void PdfViewerWidget::LoadLanguageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QXmlStreamReader xml(&file);
    std::map<QString, QString> read;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("strings")) continue;
        if (xml.name() == QLatin1String("string")) {
            const QString name = xml.attributes().value("name").toString();
            const QString text = xml.readElementText();
            if (texts_.count(name) && !text.isEmpty()) read[name] = text;
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) return;  // a damaged file changes nothing
    for (const auto& [name, text] : read) texts_[name] = text;
}

QString PdfViewerWidget::Text(const char* name) const {
    auto it = texts_.find(QString::fromLatin1(name));
    return it == texts_.end() ? QString() : it->second;
}

void PdfViewerWidget::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QPdfView::wheelEvent(event);
        return;
    }
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) SetZoom(static_cast<int>(std::lround(zoom_ * std::pow(1.1, steps))));
    event->accept();
}

void PdfViewerWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const int count = PageCount();
    menu.addAction(Text("prev_page"), this, [this] { GoToPage(current_ - 1); })->setEnabled(current_ > 0);
    menu.addAction(Text("next_page"), this, [this] { GoToPage(current_ + 1); })
        ->setEnabled(current_ + 1 < count);
    menu.addSeparator();
    menu.addAction(Text("zoom_in"), this, [this] { SetZoom(static_cast<int>(std::lround(zoom_ * 1.25))); });
    menu.addAction(Text("zoom_out"), this, [this] { SetZoom(static_cast<int>(std::lround(zoom_ / 1.25))); });
    menu.addAction(Text("fit_width"), this, [this] { SetZoom(FitZoom()); })->setEnabled(count > 0);
    menu.exec(event->globalPos());
}
