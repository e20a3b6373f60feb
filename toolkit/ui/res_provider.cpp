/*
 * Finds and loads UI resources such as XML, images and icons by type and name. One provider reads
 * compiled-in Qt resources under a prefix registered per module, and the other reads a folder on
 * disk. Both resolve a name through resindex.xml first and a "<type lower>/<name>" path second.
 * SResProviderMgr asks providers from the most recently added back, and for images falls back to
 * the toolkit's SYSIMG pictures. Images are decoded by the render factory's decoder into new
 * bitmaps, so the application, its render factory and a decoder must exist before images load.
 */
#include "toolkit/ui/res_provider.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <map>
#include <mutex>

#include "toolkit/ui/app.h"
#include "toolkit/ui/qt_bridge_internal.h"

namespace SOUI {
namespace {

std::mutex g_moduleLock;
// The module-to-prefix map is shared between threads and is used only under g_moduleLock.
std::map<HINSTANCE, SStringW>& ModulePrefixes() {
    static std::map<HINSTANCE, SStringW> m;
    return m;
}

// Resource types and names compare without case, as the program writes both "LAYOUT:XML_MAINWND"
// and "uidef:xml_init".
std::wstring Key(const SStringW& type, const SStringW& name) {
    // Both parts are upper-cased, so "uidef:xml_init" gives L"UIDEF:XML_INIT", the same as
    // "UIDEF:XML_INIT".
    SStringW t = type, n = name;
    t.MakeUpper();
    n.MakeUpper();
    return std::wstring(t.c_str()) + L":" + n.c_str();
}

bool ReadQtFile(const QString& path, std::vector<char>& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    out.assign(data.begin(), data.end());
    return true;
}

// "SYSIMG:NAME": the system skins' images, compiled into every copy of the toolkit (the program's
// and the setup library's) as ":/soui-sys/img/<name>.png". Empty when type is another or the
// image is missing.
QString ToolkitImagePath(LPCWSTR type, LPCWSTR name) {
    if (!type || !name ||
        QString::fromWCharArray(type).compare(QLatin1String("SYSIMG"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString path = QStringLiteral(":/soui-sys/img/") + QString::fromWCharArray(name).toLower() + ".png";
    return QFile::exists(path) ? path : QString();
}

// Returns a new bitmap from the first frame. It returns null when there is no application, render
// factory or decoder, or when decoding or bitmap creation fails.
IBitmap* DecodeToBitmap(const void* data, size_t size) {
    SApplication* app = SApplication::GetInstance();
    if (!app || !app->GetRenderFactory()) return nullptr;
    IRenderFactory* rf = app->GetRenderFactory();
    IImgDecoderFactory* dec = rf->GetImgDecoderFactory();
    SAutoRefPtr<IImgX> img;
    if (!dec || !dec->DecodeFromMemory(data, size, &img)) return nullptr;
    IBitmap* bmp = nullptr;
    if (!rf->CreateBitmap(&bmp)) return nullptr;
    const SIZE sz = img->GetSize();
    bmp->Init(sz.cx, sz.cy, img->GetFrameBits(0));
    return bmp;
}

// Compiled-in resources under a Qt prefix, with the generated index.
class ResProviderPE : public TObjRefImpl<IResProvider> {
public:
    // wParam is the module handle. The prefix is read once here, so RegisterModuleResources must
    // run before Init. An unknown module falls back to the prefix registered for null, then to a
    // fixed built-in prefix.
    BOOL Init(WPARAM wParam, LPARAM) override {
        HINSTANCE module = reinterpret_cast<HINSTANCE>(wParam);
        {
            std::lock_guard<std::mutex> g(g_moduleLock);
            auto it = ModulePrefixes().find(module);
            if (it == ModulePrefixes().end()) it = ModulePrefixes().find(nullptr);
            prefix_ = it != ModulePrefixes().end() ? ToQString(it->second) : QStringLiteral(":/vemra");
        }
        LoadIndex();
        return TRUE;
    }
    BOOL HasResource(LPCWSTR type, LPCWSTR name) override { return !PathOf(type, name).isEmpty(); }
    size_t GetRawBufferSize(LPCWSTR type, LPCWSTR name) override {
        const QString p = PathOf(type, name);
        return p.isEmpty() ? 0 : static_cast<size_t>(QFile(p).size());
    }
    BOOL GetRawBuffer(LPCWSTR type, LPCWSTR name, void* buf, size_t size) override {
        std::vector<char> data;
        const QString p = PathOf(type, name);
        if (p.isEmpty() || !ReadQtFile(p, data) || data.size() > size || !buf) return FALSE;
        std::memcpy(buf, data.data(), data.size());
        return TRUE;
    }
    IBitmap* LoadImage(LPCWSTR type, LPCWSTR name) override {
        std::vector<char> data;
        const QString p = PathOf(type, name);
        if (p.isEmpty() || !ReadQtFile(p, data)) return nullptr;
        return DecodeToBitmap(data.data(), data.size());
    }
    BOOL LoadIcon(LPCWSTR name, int, std::vector<unsigned char>& png) override {
        std::vector<char> data;
        const QString p = PathOf(L"ICON", name);
        if (p.isEmpty() || !ReadQtFile(p, data)) return FALSE;
        png.assign(data.begin(), data.end());
        return TRUE;
    }

protected:
    // An index hit wins. Otherwise the path is guessed with the type lower-cased and the name's
    // case kept.
    virtual QString PathOf(LPCWSTR type, LPCWSTR name) const {
        if (!type || !name) return QString();
        auto it = index_.find(Key(type, name));
        if (it != index_.end()) return prefix_ + "/" + it->second;
        const QString guess = prefix_ + "/" + ToQString(type).toLower() + "/" + ToQString(name);
        return QFile::exists(guess) ? guess : QString();
    }
    // A missing or unparsable index leaves only guessed paths. A duplicate type:name entry
    // overwrites the earlier one.
    void LoadIndex() {
        std::vector<char> data;
        if (!ReadQtFile(prefix_ + "/resindex.xml", data)) return;
        pugi::xml_document doc;
        if (!doc.load_buffer(data.data(), data.size())) return;
        for (pugi::xml_node r : doc.child("resindex").children("res")) {
            const std::wstring key = Key(S_CA2W(r.attribute("type").value(), CP_UTF8),
                                         S_CA2W(r.attribute("name").value(), CP_UTF8));
            index_[key] = QString::fromUtf8(r.attribute("file").value());
        }
    }

    QString prefix_;
    std::map<std::wstring, QString> index_;
};

// Resources in a folder of the file system (tests, tools): "<folder>/<type lower>/<NAME>" or the
// folder's resindex.xml.
class ResProviderFiles : public ResProviderPE {
public:
    // wParam is the folder path. The index is loaded before the existence check, so the result
    // only reports whether the folder exists.
    BOOL Init(WPARAM wParam, LPARAM) override {
        const wchar_t* folder = reinterpret_cast<const wchar_t*>(wParam);
        if (!folder) return FALSE;
        prefix_ = QString::fromWCharArray(folder);
        LoadIndex();
        return QDir(prefix_).exists();
    }
};

}  // namespace

// Every type other than RES_PE gets the folder provider.
BOOL CreateResProvider(BUILTIN_RESTYPE type, IObjRef** out) {
    if (!out) return FALSE;
    if (type == RES_PE)
        *out = new ResProviderPE();
    else
        *out = new ResProviderFiles();
    return TRUE;
}

void RegisterModuleResources(HINSTANCE module, const SStringW& qtPrefix) {
    std::lock_guard<std::mutex> g(g_moduleLock);
    ModulePrefixes()[module] = qtPrefix;
}

// Examples: "LAYOUT:XML_MAINWND" gives LAYOUT and XML_MAINWND; "logo" with default "IMG" gives IMG
// and logo. A name made only of digits marks an icon size, so "ICON_LOGO:32" gives ICON and
// ICON_LOGO.
void SplitResName(const SStringW& full, SStringW& type, SStringW& name, LPCWSTR defaultType) {
    const int colon = full.Find(L':');
    if (colon < 0) {
        type = defaultType ? defaultType : L"";
        name = full;
        return;
    }
    type = full.Left(colon);
    name = full.Mid(colon + 1);
    type.Trim();
    name.Trim();
    // "ICON_LOGO:32": a name followed by a size.
    bool digits = !name.IsEmpty();
    for (int i = 0; i < name.GetLength(); ++i) digits = digits && name[i] >= L'0' && name[i] <= L'9';
    if (digits) {
        name = type;
        type = L"ICON";
    }
}

void SResProviderMgr::Add(IResProvider* p) {
    if (p) providers_.push_back(p);
}

// Removes only the first matching provider.
void SResProviderMgr::Remove(IResProvider* p) {
    for (auto it = providers_.begin(); it != providers_.end(); ++it)
        if (it->get() == p) {
            providers_.erase(it);
            return;
        }
}

void SResProviderMgr::RemoveAll() { providers_.clear(); }

// Searching from the back lets a later provider override an earlier one with the same resource.
IResProvider* SResProviderMgr::FindProvider(LPCWSTR type, LPCWSTR name) const {
    for (auto it = providers_.rbegin(); it != providers_.rend(); ++it)
        if ((*it)->HasResource(type, name)) return *it;
    return nullptr;
}

// Without a provider, only SYSIMG images can still be read, from the toolkit's own copy. Otherwise
// the buffer is sized from the provider and then filled.
bool SResProviderMgr::GetRawBuffer(LPCWSTR type, LPCWSTR name, std::vector<char>& out) const {
    IResProvider* p = FindProvider(type, name);
    if (!p) {
        const QString own = ToolkitImagePath(type, name);
        return !own.isEmpty() && ReadQtFile(own, out);
    }
    out.resize(p->GetRawBufferSize(type, name));
    return p->GetRawBuffer(type, name, out.data(), out.size()) != FALSE;
}

bool SResProviderMgr::LoadXml(pugi::xml_document& doc, const SStringW& resName, LPCWSTR defaultType) const {
    SStringW type, name;
    SplitResName(resName, type, name, defaultType);
    std::vector<char> data;
    if (!GetRawBuffer(type, name, data)) return false;
    // The buffer is parsed as UTF-8 regardless of any declared encoding.
    return static_cast<bool>(
        doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8));
}

IBitmap* SResProviderMgr::LoadImage(LPCWSTR type, LPCWSTR name) const {
    if (IResProvider* p = FindProvider(type, name)) return p->LoadImage(type, name);
    // A provider may replace a system image; otherwise the toolkit's own copy serves.
    std::vector<char> data;
    const QString own = ToolkitImagePath(type, name);
    if (own.isEmpty() || !ReadQtFile(own, data)) return nullptr;
    return DecodeToBitmap(data.data(), data.size());
}

IBitmap* SResProviderMgr::LoadImage(const SStringW& resName) const {
    SStringW type, name;
    SplitResName(resName, type, name, L"IMG");
    return LoadImage(type, name);
}

bool SResProviderMgr::HasImage(const SStringW& resName) const {
    SStringW type, name;
    SplitResName(resName, type, name, L"IMG");
    return FindProvider(type, name) != nullptr || !ToolkitImagePath(type, name).isEmpty();
}

bool SResProviderMgr::ImageSize(const SStringW& resName, SIZE& out) const {
    SStringW type, name;
    SplitResName(resName, type, name, L"IMG");
    std::vector<char> data;
    if (!GetRawBuffer(type, name, data) || data.empty()) return false;
    // fromRawData does not copy, which works because data outlives the buffer and the reader in
    // this scope. QImageReader reads only enough of the image to get its size.
    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    if (!size.isValid() || size.isEmpty()) return false;
    out = {size.width(), size.height()};
    return true;
}

SStringW SResProviderMgr::GetString(const SStringW& text) const { return ResolveStringAttr(text); }

IBitmap* SResLoadFromFile::LoadImage(LPCWSTR path) {
    if (!path) return nullptr;
    std::vector<char> data;
    if (!ReadQtFile(QString::fromWCharArray(path), data)) return nullptr;
    return DecodeToBitmap(data.data(), data.size());
}

IBitmap* SResLoadFromFile::LoadImageFromMemory(const void* data, size_t size) {
    return DecodeToBitmap(data, size);
}

// Without an application this returns FALSE; LOADIMAGE and LOADIMAGE2 return null.
BOOL LOADXML(pugi::xml_document& doc, const SStringW& name, LPCWSTR type) {
    SApplication* app = SApplication::GetInstance();
    return app && app->GetResProviderMgr().LoadXml(doc, name, type);
}

IBitmap* LOADIMAGE(LPCWSTR type, LPCWSTR name) {
    SApplication* app = SApplication::GetInstance();
    return app ? app->GetResProviderMgr().LoadImage(type, name) : nullptr;
}

IBitmap* LOADIMAGE2(const SStringW& resName) {
    SApplication* app = SApplication::GetInstance();
    return app ? app->GetResProviderMgr().LoadImage(resName) : nullptr;
}

}  // namespace SOUI
