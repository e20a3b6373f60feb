// Desktop services over Qt (QMessageBox, QFileDialog, QClipboard, QDesktopServices, QScreen).
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/debug.h"
#include "platform/desktop_entry.h"
#include "platform/forward_page.h"
#include "toolkit/ui/compositor_internal.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/qt_bridge_internal.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {

// Guards every test seam and the folder store. Each setter writes under it, and readers take a
// copy through Fake, so a seam's own code runs with the lock already released.
std::mutex g_fakeLock;
// When set, MessageBoxW returns this function's answer and shows no box.
std::function<int(LPCWSTR, LPCWSTR, UINT)> g_fakeBox;
// When set, RunFileDialog treats the returned paths as the user's choice. An empty vector makes
// FillResult return FALSE, which reads as a cancel.
std::function<std::vector<SStringW>(bool, const OPENFILENAMEW&)> g_fakeFile;
// When set, BrowseForFolder takes nullopt as a cancel and any value as the chosen folder.
std::function<std::optional<SStringW>(LPCWSTR)> g_fakeFolder;
// When set, ShellOpen returns this function's result and starts no process.
std::function<bool(LPCWSTR)> g_fakeOpen;
bool g_clipboardRefused = false;  // as a clipboard another program holds open
// Read by DialogStartFolder (load) and RememberFolder (save). Either callback may be empty: then
// nothing is kept and dialogs start in the documents folder.
DialogFolderStore g_folderStore;
// When set, GetLocalTime returns this value instead of the clock.
std::optional<SYSTEMTIME> g_fakeToday;

// Copies the std::function under the lock and returns the copy, so the caller invokes it unlocked.
// A seam that calls a desktop_fakes setter therefore does not block on this non-recursive mutex.
template <class F>
F Fake(const F& f) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    return f;
}

// Maps a toolkit window handle to the Qt widget that parents a dialog. A null handle, or one
// FromHwnd does not know, gives nullptr and a dialog without a parent.
QWidget* WidgetOf(HWND hwnd) {
    CSimpleWnd* w = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr;
    return w ? NativeWidgetOf(*w) : nullptr;
}

// Qt's own dialogs are drawn at Qt's size, not the program's: at the scale of the window they
// belong to, their text, their icons and their first size grow with it.
void FollowScale(QDialog& dlg, HWND owner) {
    // Only an SHostWnd owner carries a scale; any other owner, or none, counts as 100. At or below
    // 100 the dialog is left at Qt's size, so nothing is ever shrunk.
    auto* host = owner ? dynamic_cast<SHostWnd*>(CSimpleWnd::FromHwnd(owner)) : nullptr;
    const int scale = host ? host->GetScale() : 100;
    if (scale <= 100) return;
    const double k = scale / 100.0;
    // Taken before the font grows, because a larger font raises sizeHint and would then be
    // multiplied a second time.
    const QSize natural = dlg.size().expandedTo(dlg.sizeHint());  // at Qt's size, as at 100 %
    QFont font = dlg.font();
    // A font sized in points is scaled in points, one sized in pixels in pixels. For example, 9 pt
    // at scale 150 becomes 13.5 pt.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * k);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * k));
    dlg.setFont(font);
    // Item views are scaled only when they report a valid icon size. Tool buttons are always
    // scaled.
    for (QAbstractItemView* view : dlg.findChildren<QAbstractItemView*>())
        if (view->iconSize().isValid()) view->setIconSize(view->iconSize() * k);
    for (QToolButton* button : dlg.findChildren<QToolButton*>()) button->setIconSize(button->iconSize() * k);
    // For example, a natural 600x400 at scale 200 gives 1200x800. On a screen whose available area
    // is 1280x720, that is bounded to 1200x720.
    QSize size = natural * k;
    if (const QScreen* screen = dlg.screen()) size = size.boundedTo(screen->availableGeometry().size());
    dlg.resize(size);
}

// "desc\0*.a;*.b\0desc2\0*.c\0\0" -> Qt name filters "desc (*.a *.b)".
QStringList QtFilters(LPCWSTR filter) {
    // Walks the description/pattern pairs. For example, "Text\0*.txt;*.log\0\0" gives "Text (*.txt
    // *.log)". A null filter gives an empty list, and the dialog then gets no name filters.
    QStringList out;
    if (!filter) return out;
    const wchar_t* p = filter;
    while (*p) {
        const QString desc = QString::fromWCharArray(p);
        p += wcslen(p) + 1;
        // A description with nothing after it ends the walk, and that description is dropped.
        if (!*p) break;
        QString pattern = QString::fromWCharArray(p);
        p += wcslen(p) + 1;
        pattern.replace(';', ' ');
        out << QStringLiteral("%1 (%2)").arg(desc, pattern);
    }
    return out;
}

// Writes the chosen paths into the caller's buffer the Windows way; FALSE when they do not fit.
BOOL FillResult(OPENFILENAMEW* ofn, const std::vector<SStringW>& paths, DWORD filterIndex) {
    // Fails without writing when nothing was chosen or the caller gave no room.
    if (paths.empty() || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    std::wstring block;
    // One path: the full path and its NUL. Several: the folder of the first path, then each file's
    // name. The folder is taken from the first path only.
    if (paths.size() == 1) {
        block = paths[0].c_str();
        block.push_back(L'\0');
    } else {
        const QString folder = QFileInfo(ToQString(paths[0])).absolutePath();
        block = folder.toStdWString();
        block.push_back(L'\0');
        for (const SStringW& p : paths) {
            block += QFileInfo(ToQString(p)).fileName().toStdWString();
            block.push_back(L'\0');
        }
    }
    // The extra NUL closes the block, so a single path ends in two NULs.
    block.push_back(L'\0');
    // The size counts both closing NULs. Too small a buffer gets nothing written: it is left as it
    // was, never cut.
    if (block.size() > ofn->nMaxFile) return FALSE;
    std::copy(block.begin(), block.end(), ofn->lpstrFile);
    const SStringW& first = paths[0];
    // Offsets come from the first path, whose separators are '/' here. For example, in
    // "/home/u/a.txt" slash is 7 and dot is 9, giving nFileOffset 8 and nFileExtension 10.
    const int slash = first.ReverseFind(L'/');
    const int dot = first.ReverseFind(L'.');
    ofn->nFileOffset = static_cast<WORD>(
        paths.size() == 1 ? slash + 1 : QFileInfo(ToQString(first)).absolutePath().size() + 1);
    // A dot before the last slash belongs to a folder name, so the extension offset is 0.
    ofn->nFileExtension = static_cast<WORD>(dot > slash ? dot + 1 : 0);
    ofn->nFilterIndex = filterIndex;
    return TRUE;
}

// Builds the key a remembered folder is stored under. Appending the filter pointer stops at its
// first NUL, so only the first description is added. For example, a save with title "Export" and
// filter "CSV\0*.csv\0\0" gives "save:Export:CSV".
SStringW FilePurpose(const OPENFILENAMEW& ofn, bool save) {
    SStringW purpose = save ? L"save" : L"open";
    if (ofn.lpstrTitle && *ofn.lpstrTitle) purpose += SStringW(L":") + ofn.lpstrTitle;
    if (ofn.lpstrFilter && *ofn.lpstrFilter) purpose += SStringW(L":") + ofn.lpstrFilter;  // its first name
    return purpose;
}

// Saves only when a store with a save callback is set and the folder is not empty.
void RememberFolder(const SStringW& purpose, const QString& folder) {
    DialogFolderStore store = Fake(g_folderStore);
    if (store.save && !folder.isEmpty()) store.save(purpose, FromQString(QDir::toNativeSeparators(folder)));
}

// Order: the seam first, then the shutdown check, then the real dialog. The seam is given filter
// index 1 when the caller left 0.
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
    if (!ofn) return FALSE;
    if (auto fake = Fake(g_fakeFile))
        return FillResult(ofn, fake(save, *ofn), ofn->nFilterIndex ? ofn->nFilterIndex : 1);
    // While nested loops are being ended, no dialog is shown.
    if (IsEndingNestedLoops()) return FALSE;  // the program is ending: cancelled
    QFileDialog dlg(WidgetOf(ofn->hwndOwner),
                    ofn->lpstrTitle ? QString::fromWCharArray(ofn->lpstrTitle) : QString());
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save accepts any name. Open accepts several existing files when OFN_ALLOWMULTISELECT is set,
    // else one.
    dlg.setFileMode(save                                  ? QFileDialog::AnyFile
                    : (ofn->Flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    const QStringList filters = QtFilters(ofn->lpstrFilter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // nFilterIndex is 1-based and 0 means the first entry. For example, 2 selects filters[1].
        // An index out of range leaves Qt's default.
        const int idx = ofn->nFilterIndex ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
        if (idx >= 0 && idx < filters.size()) dlg.selectNameFilter(filters[idx]);
    }
    const SStringW purpose = FilePurpose(*ofn, save);
    // A folder the caller names but the disk lacks (a fresh account has no Documents) would leave
    // Qt in the current directory, the program's folder: the usual start folder is used instead.
    const QString initial = ofn->lpstrInitialDir ? QString::fromWCharArray(ofn->lpstrInitialDir) : QString();
    if (!initial.isEmpty() && QFileInfo(initial).isDir())
        dlg.setDirectory(initial);
    else
        dlg.setDirectory(ToQString(DialogStartFolder(purpose)));
    // A name already in lpstrFile is preselected in the dialog.
    if (ofn->lpstrFile && ofn->lpstrFile[0]) dlg.selectFile(QString::fromWCharArray(ofn->lpstrFile));
    if (ofn->lpstrDefExt) dlg.setDefaultSuffix(QString::fromWCharArray(ofn->lpstrDefExt));
    // Qt's own overwrite question is kept only when the caller asked for OFN_OVERWRITEPROMPT.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(ofn->Flags & OFN_OVERWRITEPROMPT));
    // Scaling runs last, once the dialog's title, filters and folder are set.
    FollowScale(dlg, ofn->hwndOwner);
    if (dlg.exec() != QDialog::Accepted) return FALSE;
    std::vector<SStringW> paths;
    for (const QString& f : dlg.selectedFiles()) paths.push_back(FromQString(QDir::toNativeSeparators(f)));
    // The first chosen file's folder is stored under this purpose. A later dialog with the same
    // purpose and no folder of its own then starts there.
    if (!paths.empty()) RememberFolder(purpose, QFileInfo(ToQString(paths[0])).absolutePath());
    // indexOf is 0-based, so +1 makes it 1-based. With no filters, indexOf gives -1 and the index
    // written is 0.
    return FillResult(ofn, paths, static_cast<DWORD>(filters.indexOf(dlg.selectedNameFilter()) + 1));
}

// A QApplication for the duration of a call made before the toolkit started.
std::unique_ptr<QApplication> EnsureQApp() {
    // When an application already runs, nothing is created and the null result owns nothing.
    // Otherwise the caller's pointer keeps the temporary QApplication alive until its scope ends.
    if (QCoreApplication::instance()) return nullptr;
    // argc and argv are static because QApplication keeps references to them for its whole life.
    static int argc = 1;
    static std::string arg0 = platform::kProgramWindowClass;  // the windows' X11 class
    static char* argv[] = {arg0.data(), nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

// Replaces the store under the lock. Dialogs copy it per lookup, so a swap only affects later
// lookups.
void SetDialogFolderStore(DialogFolderStore store) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_folderStore = std::move(store);
}

namespace {
// The signals that are routed into the pipe while a handler is set.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Self-pipe: the signal handler writes to [1], and a QSocketNotifier on [0] wakes the UI thread.
// The pipe is created once and reused by later calls.
int g_terminationPipe[2] = {-1, -1};
// The function invoked once nested loops have ended; replacing it under a live notifier changes
// what the next signal runs.
std::function<void()> g_terminationHandler;  // UI thread only
// The read-side notifier, created once by the first non-empty SetTerminationHandler and deleted
// again by an empty one.
QSocketNotifier* g_terminationNotifier = nullptr;

// Does only a write, which may be called from a signal handler. errno is saved and restored so the
// interrupted code sees its own value. The write end is non-blocking, so a full pipe makes the
// write fail instead of hanging.
extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_terminationPipe[1], &byte, 1);  // a full pipe already says it
    errno = saved;
}
}  // namespace

void SetTerminationHandler(std::function<void()> handler) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // An empty handler restores the default dispositions before the notifier goes. The pipe stays
    // open for a later handler.
    if (!handler) {
        sa.sa_handler = SIG_DFL;
        for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
        delete g_terminationNotifier;
        g_terminationNotifier = nullptr;
        g_terminationHandler = nullptr;
        return;
    }
    // The pipe is created on first use. If pipe2 fails, the call returns with signals and handler
    // unchanged.
    if (g_terminationPipe[0] < 0 && pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_terminationHandler = std::move(handler);
    // The notifier is created once, on the calling thread. Later calls only swap the handler.
    if (!g_terminationNotifier) {
        g_terminationNotifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read);
        QObject::connect(g_terminationNotifier, &QSocketNotifier::activated, [] {
            char drain[64];
            // Drains every queued byte, so a burst of signals gives one activation. The
            // non-blocking read returns -1 once the pipe is empty, which ends the loop.
            while (read(g_terminationPipe[0], drain, sizeof drain) > 0) {
            }
            // From whatever loop the signal found the thread in (a modal box, a menu, a file
            // dialog): those loops end first, and the handler runs from the outermost one.
            SMessageLoop::ForCurrentThread()->EndNestedLoops([] {
                // The handler is read when this runs, so one cleared in the meantime means nothing
                // runs.
                if (g_terminationHandler) g_terminationHandler();
            });
        });
    }
    // Installed last, once the pipe and notifier exist. SA_RESTART makes interrupted system calls
    // resume instead of failing with EINTR.
    sa.sa_handler = OnTerminationSignal;
    sa.sa_flags = SA_RESTART;
    for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
}

namespace {
// Guards the display-lost handler, which OnQtMessage reads on whatever thread logs the message.
std::mutex g_displayLostLock;
std::function<void()> g_displayLostHandler;
// The handler that was active before OnQtMessage. Every message is passed on to it when it is not
// null.
QtMessageHandler g_previousMessageHandler = nullptr;

// The display layer says the connection broke in a warning just before it calls exit().
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The broken connection is recognised only by the warning's text prefix. The message is passed
    // on first, so it is logged before the handler runs. The handler is copied and called outside
    // the lock.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"))) {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> g(g_displayLostLock);
            handler = g_displayLostHandler;
        }
        if (g_previousMessageHandler) g_previousMessageHandler(type, context, text);
        if (handler) handler();
        return;
    }
    if (g_previousMessageHandler) g_previousMessageHandler(type, context, text);
}
}  // namespace

// The Qt message handler is installed once, on the first call, even when that call passes an empty
// handler. Later calls only replace the handler, and OnQtMessage stays installed.
void SetDisplayLostHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(g_displayLostLock);
    static const bool installed = [] {
        g_previousMessageHandler = qInstallMessageHandler(&OnQtMessage);
        return true;
    }();
    (void)installed;
    g_displayLostHandler = std::move(handler);
}

// A kept folder is used only if it still is a directory. Otherwise the documents folder is used,
// then the home folder when there is none. The result has native separators.
SStringW DialogStartFolder(const SStringW& purpose) {
    DialogFolderStore store = Fake(g_folderStore);
    if (store.load) {
        const SStringW kept = store.load(purpose);
        if (!kept.IsEmpty() && QFileInfo(ToQString(kept)).isDir()) return kept;
    }
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty() || !QFileInfo(docs).isDir()) docs = QDir::homePath();
    return FromQString(QDir::toNativeSeparators(docs));
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (auto fake = Fake(g_fakeBox)) return fake(text, caption, type);
    // During shutdown no box is shown: MB_OK gives IDOK, any other button set gives IDCANCEL, as
    // if dismissed.
    if (IsEndingNestedLoops()) return (type & 0xF) == MB_OK ? IDOK : IDCANCEL;  // the program is ending
    // tempApp is declared before box, so the box is destroyed before the temporary application.
    auto tempApp = EnsureQApp();
    QMessageBox box(WidgetOf(owner));
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    FollowScale(box, owner);
    // The icon style sits in bits 0xF0. Unknown values leave the box without an icon.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<Button> buttons;
    // The button set sits in the low four bits. Case 2 gives Abort/Retry/Ignore.
    switch (type & 0xF) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case 2:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;  // MB_OK and unknown sets
    }
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.qt;
    box.setStandardButtons(set);
    if (type & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // exec returns the StandardButton that was pressed, which is mapped back to its Windows id.
    const int r = box.exec();
    for (const Button& b : buttons)
        if (b.qt == r) return b.id;
    // A result that matches no listed button falls back as in shutdown. For example, an MB_YESNO
    // box closed another way returns IDCANCEL.
    return (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

// Fills the struct with filter index 1 and the buffer's size as nMaxFile. Of these flags,
// RunFileDialog reads only OFN_ALLOWMULTISELECT. fileOffset is written only on success.
BOOL ChooseFilesToOpen(HWND owner, LPCWSTR filter, LPCWSTR initialDir, std::vector<wchar_t>& buffer,
                       bool multiple, WORD* fileOffset) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = initialDir;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn)) return FALSE;
    if (fileOffset) *fileOffset = ofn.nFileOffset;
    return TRUE;
}

// The seam's nullopt is a cancel.
BOOL BrowseForFolder(HWND owner, LPCWSTR title, LPCWSTR initial, SStringW& chosen) {
    if (auto fake = Fake(g_fakeFolder)) {
        std::optional<SStringW> r = fake(initial);
        if (!r) return FALSE;
        chosen = *r;
        return TRUE;
    }
    if (IsEndingNestedLoops()) return FALSE;  // the program is ending: cancelled
    // The purpose key is "folder:" plus the title. For example, title "Backup" gives
    // "folder:Backup".
    const SStringW purpose = SStringW(L"folder:") + (title ? title : L"");
    const QString named = initial && *initial ? ToQString(initial) : QString();
    // A named initial folder is used only if it exists on disk; else the remembered or default
    // folder is used.
    const QString start =
        !named.isEmpty() && QFileInfo(named).isDir() ? named : ToQString(DialogStartFolder(purpose));
    QFileDialog dlg(WidgetOf(owner), ToQString(title), start);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    FollowScale(dlg, owner);
    // An accepted dialog with no selection still counts as cancelled.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return FALSE;
    const QString dir = dlg.selectedFiles().first();
    if (dir.isEmpty()) return FALSE;
    RememberFolder(purpose, dir);
    chosen = FromQString(QDir::toNativeSeparators(dir));
    return TRUE;
}

// Reads the refusal flag under the seam lock.
static bool ClipboardRefused() {
    std::lock_guard<std::mutex> g(g_fakeLock);
    return g_clipboardRefused;
}

BOOL SetClipboardText(const SStringW& text) {
    QClipboard* cb = QGuiApplication::clipboard();
    // FALSE with no clipboard or while the seam refuses; the clipboard is then unchanged.
    if (!cb || ClipboardRefused()) return FALSE;
    cb->setText(ToQString(text));
    return TRUE;
}

// Reading is not affected by the refusal seam.
SStringW GetClipboardText() {
    QClipboard* cb = QGuiApplication::clipboard();
    return cb ? FromQString(cb->text()) : SStringW();
}

BOOL SetClipboardFiles(const std::vector<SStringW>& paths) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb || paths.empty() || ClipboardRefused()) return FALSE;
    // setMimeData takes ownership of this object, so it is not deleted here.
    auto* data = new QMimeData();
    QList<QUrl> urls;
    QByteArray gnome("copy");
    for (const SStringW& p : paths) {
        const QUrl u = QUrl::fromLocalFile(ToQString(p));
        urls << u;
        gnome += "\n" + u.toEncoded();
    }
    data->setUrls(urls);
    // File managers read the wanted effect from here ("Preferred DropEffect" copy on Windows).
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    cb->setMimeData(data);
    return TRUE;
}

namespace {

// A forward page is read by the browser when it starts (a cold start takes a while): it goes after
// kForwardPageKeepMs, and those left go when the application ends.
constexpr int kForwardPageKeepMs = 120000;

// Guards g_pages, which timers, aboutToQuit and atexit all touch.
std::mutex g_pagesLock;
// Allocated and never deleted, so the set still exists when RemoveEveryPage runs from atexit.
std::set<std::string>* g_pages = new std::set<std::string>();  // this process's, not yet removed

// A page file is removed only if the set still holds it, so the timer and the final sweep never
// both remove it.
void RemovePage(const std::string& page) {
    std::lock_guard<std::mutex> hold(g_pagesLock);
    if (g_pages->erase(page) != 0) platform::RemoveForwardPage(page);
}

void RemoveEveryPage() {
    std::lock_guard<std::mutex> hold(g_pagesLock);
    for (const std::string& page : *g_pages) platform::RemoveForwardPage(page);
    g_pages->clear();
}

// Tracks the page and registers the atexit sweep once. The page is removed after 120000 ms (two
// minutes), at aboutToQuit, or at exit, whichever comes first.
void ForgetForwardPageLater(const std::string& page) {
    {
        std::lock_guard<std::mutex> hold(g_pagesLock);
        g_pages->insert(page);
    }
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&RemoveEveryPage); });
    QCoreApplication* app = QCoreApplication::instance();
    // With no application there is no timer or quit signal; only the atexit sweep removes the
    // page.
    if (app == nullptr) return;
    static QPointer<QCoreApplication> connected;
    // The QPointer turns null when its application is destroyed, so each new application instance
    // is connected once.
    if (connected != app) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &RemoveEveryPage);
        connected = app;
    }
    // The timer has the application as context, so it is dropped if the application goes first.
    QTimer::singleShot(kForwardPageKeepMs, app, [page] { RemovePage(page); });
}

}  // namespace

BOOL ShellOpen(LPCWSTR target, std::function<void(int exitCode)> failed) {
    // A null or empty target returns FALSE without running anything.
    if (!target || !*target) return FALSE;
    if (auto fake = Fake(g_fakeOpen)) return fake(target);
    QString t = QString::fromWCharArray(target);
    // An address with a credential goes to the handler as a private page that forwards to it:
    // the handler's and the browser's command lines are every account's to read.
    if (t.contains(QStringLiteral("://")) && platform::UrlCarriesCredential(t.toStdString())) {
        std::string error;
        const std::optional<std::string> page = platform::WriteForwardPage(t.toStdString(), &error);
        if (!page) {
            platform::OutputDebugStringA("VemraVaultrine: warning: no page to open: " + error + "\n");
            return FALSE;
        }
        ForgetForwardPageLater(*page);
        t = QString::fromStdString(*page);
    }
    // A target without "://" is taken as a local path.
    const QUrl url = t.contains(QStringLiteral("://")) ? QUrl(t) : QUrl::fromLocalFile(t);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open, QDesktopServices opens the target; its result is returned and `failed` is
    // never called.
    if (opener.isEmpty()) return QDesktopServices::openUrl(url);
    // The handler is watched, not waited for: its exit status says whether it opened anything.
    // What it and the programs it starts print is theirs alone: it may quote the address, and it
    // goes nowhere (not to the program's output, which ends in the session's log).
    auto* process = new QProcess();
    process->setProgram(opener);
    // A local file is passed as a plain path, anything else as the full URL string.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared with the finished slot, which measures how long the handler ran.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::finished, process,
                     [process, started, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // An abnormal exit counts as code 128.
                         const int exitCode = status == QProcess::NormalExit ? code : 128;
                         // For example, an exit of 3 after two seconds calls failed(3), while the
                         // same exit after 90 s calls nothing.
                         if (exitCode != 0 && failed && started->elapsed() < kShellOpenVerdictMs)
                             failed(exitCode);
                     });
    process->start();
    // Waits up to 5 s for the start. On failure the process is deleted and `failed` is not called.
    if (!process->waitForStarted(5000)) {
        delete process;
        return FALSE;
    }
    return TRUE;
}

// A null verb counts as "open", and other verbs give 2. 42 is the success value, being above 32.
HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
    if (verb && SStringW(verb).CompareNoCase(L"open") != 0)
        return reinterpret_cast<HINSTANCE>(std::intptr_t{2});
    return reinterpret_cast<HINSTANCE>(std::intptr_t{ShellOpen(file) ? 42 : 2});
}

// A handle is a screen's index in QGuiApplication::screens() plus one, so null never names a
// screen. The first screen containing the point wins. A point on no screen gives null for
// MONITOR_DEFAULTTONULL, else the first screen.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i]->geometry().contains(pt.x, pt.y))
            return reinterpret_cast<HMONITOR>(std::intptr_t{i + 1});
    if (flags == MONITOR_DEFAULTTONULL || screens.isEmpty()) return nullptr;
    return reinterpret_cast<HMONITOR>(std::intptr_t{1});
}

HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags) {
    if (!rc) return nullptr;
    // A rectangle is judged by its centre. For example, {0,0,200,100} uses the point (100,50).
    return MonitorFromPoint(CRect(*rc).CenterPoint(), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    CSimpleWnd* w = hwnd ? CSimpleWnd::FromHwnd(hwnd) : nullptr;
    CRect rc;
    if (!w || !w->GetWindowRect(&rc))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint({0, 0}, flags);
    return MonitorFromRect(&rc, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Decodes the handle back to an index. Null and out-of-range handles give FALSE.
    const std::intptr_t i = reinterpret_cast<std::intptr_t>(monitor) - 1;
    if (!info || i < 0 || i >= screens.size()) return FALSE;
    info->rcMonitor = FromQRect(screens[static_cast<int>(i)]->geometry());
    info->rcWork = FromQRect(screens[static_cast<int>(i)]->availableGeometry());
    // Flag 1, the primary flag, goes to the first screen in Qt's list.
    info->dwFlags = i == 0 ? 1 : 0;
    return TRUE;
}

// COLOR_WINDOW gives white; every other index gives the same light grey.
COLORREF GetSysColor(int index) { return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(240, 240, 240); }

LOGFONT GetDefaultGuiFont() {
    LOGFONT lf{};
    const QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // LOGFONT takes a negative character height. A font sized in points has pixelSize -1, so 12 is
    // used.
    lf.lfHeight = -(f.pixelSize() > 0 ? f.pixelSize() : 12);
    lf.lfWeight = FW_NORMAL;
    // The face name is a fixed string, not the system font's family.
    wcscpy(lf.lfFaceName, L"微软雅黑");
    return lf;
}

// The seam is read under the lock, then the clock is used.
void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    {
        std::lock_guard<std::mutex> g(g_fakeLock);
        if (g_fakeToday) {
            *time = *g_fakeToday;
            return;
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    *time = SYSTEMTIME{static_cast<WORD>(d.year()),          static_cast<WORD>(d.month()),
                       static_cast<WORD>(d.dayOfWeek() % 7), static_cast<WORD>(d.day()),
                       static_cast<WORD>(t.hour()),          static_cast<WORD>(t.minute()),
                       static_cast<WORD>(t.second()),        static_cast<WORD>(t.msec())};
}

BOOL IsTrayAvailable() {
    // The offscreen platform never has a tray.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return FALSE;
    // Qt keeps its first answer under X11 until the tray's window is destroyed before its eyes.
    if (const std::optional<bool> area = HasNotificationArea()) return *area;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

namespace desktop_fakes {
// Read by SetClipboardText and SetClipboardFiles through ClipboardRefused.
void SetClipboardRefused(bool refused) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_clipboardRefused = refused;
}
void SetMessageBox(std::function<int(LPCWSTR, LPCWSTR, UINT)> fn) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_fakeBox = std::move(fn);
}
void SetFileDialog(std::function<std::vector<SStringW>(bool, const OPENFILENAMEW&)> fn) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_fakeFile = std::move(fn);
}
void SetFolderDialog(std::function<std::optional<SStringW>(LPCWSTR)> fn) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_fakeFolder = std::move(fn);
}
void SetShellOpen(std::function<bool(LPCWSTR)> fn) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_fakeOpen = std::move(fn);
}
// The value is copied; nullopt returns GetLocalTime to the clock.
void SetToday(std::optional<SYSTEMTIME> today) {
    std::lock_guard<std::mutex> g(g_fakeLock);
    g_fakeToday = today;
}
}  // namespace desktop_fakes

}  // namespace SOUI
