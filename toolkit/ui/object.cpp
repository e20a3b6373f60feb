/*
 * Runs the object model at run time: it loads objects from XML, parses attribute values, keeps the
 * factory registry, resolves colour, string and skin references, and fires events. InitFromXml
 * passes style attributes and then element attributes through SetAttribute to the class's
 * ApplyAttribute map, and the attribute macros in object.h call the parsers and resolvers here.
 * Factories are kept as clones keyed by class type and lowercased tag, so tag lookups ignore case.
 * SEventSet keeps a list of subscribers for each event id.
 */
#include "toolkit/ui/object.h"

#include <cwctype>

#include "toolkit/ui/app.h"
#include "toolkit/ui/event.h"
#include "toolkit/ui/layout_lint.h"
#include "toolkit/ui/skin.h"

namespace SOUI {

// A null string sorts before any non-null one, and two nulls are equal. Characters are lowercased
// with towlower and compared until they differ or both end: "Button" against "button" gives 0, and
// "ab" against "abc" gives -1 at the third character (0 against 'c').
int TagCompare(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        const wint_t ca = std::towlower(static_cast<wint_t>(*a)), cb = std::towlower(static_cast<wint_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
    return ApplyAttribute(name, value, loading);
}

BOOL SObject::InitFromXml(pugi::xml_node node) {
    if (!node) return FALSE;
    // A style class goes first so the element's own attributes override it.
    if (pugi::xml_attribute cls = node.attribute("class")) {
        // Without an application instance, the class attribute is ignored without a report.
        if (SApplication* app = SApplication::GetInstance()) {
            pugi::xml_node style = app->GetStyle(S_CA2W(cls.value(), CP_UTF8));
            if (!style)
                layout_lint::Report(node, L"unknown style class \"" +
                                              std::wstring(S_CA2W(cls.value(), CP_UTF8).c_str()) + L"\"");
            layout_lint::StyleScope inStyle;
            // An unknown style is a null node, which yields no attributes, so only the report
            // above takes effect. The style's own "name" is not applied, and results from style
            // attributes are not reported.
            for (pugi::xml_attribute a : style.attributes())
                if (strcmp(a.name(), "name") != 0)
                    SetAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8), TRUE);
        }
    }
    for (pugi::xml_attribute a : node.attributes()) {
        if (strcmp(a.name(), "class") == 0) continue;
        const HRESULT hr = SetAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8), TRUE);
        // S_OK and S_FALSE both count as handled, so only an unknown name or a rejected value is
        // reported.
        if (hr == E_FAIL || hr == E_INVALIDARG) layout_lint::ReportAttribute(node, a.name(), a.value(), hr);
    }
    OnInitFinished(node);
    return TRUE;
}

namespace attr {

bool ParseInt(const SStringW& v, int& out) {
    SStringW s = v;
    s.Trim();
    if (s.IsEmpty()) return false;
    const wchar_t* p = s.c_str();
    wchar_t* end = nullptr;
    // errno is cleared so that ERANGE can only come from this conversion.
    errno = 0;
    long long n;
    // The hex branch takes no sign ("-0x10" goes to the decimal branch and fails at 'x'). It reads
    // unsigned, so "0xFFFFFFFF" gives 4294967295, which passes the range check and is stored as
    // -1.
    if ((p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')))
        n = static_cast<long long>(std::wcstoull(p + 2, &end, 16));
    else
        n = std::wcstoll(p, &end, 10);
    if (errno != 0 || !end || *end != 0) return false;
    // Accepts INT32_MIN through UINT32_MAX, so decimal "3000000000" is also stored wrapped into an
    // int.
    if (n < INT32_MIN || n > static_cast<long long>(UINT32_MAX)) return false;
    out = static_cast<int>(static_cast<std::int64_t>(n));
    return true;
}

bool ParseBool(const SStringW& v) {
    SStringW s = v;
    s.Trim();
    // Any other text, including empty, is false.
    return s == L"1" || s.CompareNoCase(L"true") == 0 || s.CompareNoCase(L"yes") == 0;
}

bool ParseFloat(const SStringW& v, float& out) {
    SStringW s = v;
    s.Trim();
    if (s.IsEmpty()) return false;
    wchar_t* end = nullptr;
    const float f = std::wcstof(s.c_str(), &end);
    // Trailing characters reject the value, but overflow is not checked here.
    if (!end || *end != 0) return false;
    out = f;
    return true;
}

// Always yields at least one part and keeps empty parts: "" gives one empty part, and "a,,b" gives
// three. Parts are not trimmed here.
static std::vector<SStringW> Split(const SStringW& v) {
    std::vector<SStringW> parts;
    int start = 0;
    for (;;) {
        const int c = v.Find(L',', start);
        parts.push_back(c < 0 ? v.Mid(start) : v.Mid(start, c - start));
        if (c < 0) break;
        start = c + 1;
    }
    return parts;
}

// out is written only when both parts parse.
bool ParseLayoutSize2(const SStringW& v, SLayoutSize out[2]) {
    const auto parts = Split(v);
    if (parts.size() != 2) return false;
    SLayoutSize a, b;
    if (!a.Parse(parts[0]) || !b.Parse(parts[1])) return false;
    out[0] = a;
    out[1] = b;
    return true;
}

bool ParseLayoutRect(const SStringW& v, SLayoutSize out[4]) {
    const auto parts = Split(v);
    SLayoutSize r[4];
    // One value fills all four sides ("4" gives 4,4,4,4). Two or three parts are rejected, and out
    // is left unchanged.
    if (parts.size() == 1) {
        if (!r[0].Parse(parts[0])) return false;
        r[1] = r[2] = r[3] = r[0];
    } else if (parts.size() == 4) {
        for (int i = 0; i < 4; ++i)
            if (!r[i].Parse(parts[i])) return false;
    } else {
        return false;
    }
    for (int i = 0; i < 4; ++i) out[i] = r[i];
    return true;
}

bool ParseRect(const SStringW& v, CRect& out) {
    const auto parts = Split(v);
    if (parts.size() != 4) return false;
    int n[4];
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(parts[i], n[i])) return false;
    // Values go to SetRect in order, so "0,0,10,20" gives left 0, top 0, right 10, bottom 20.
    out.SetRect(n[0], n[1], n[2], n[3]);
    return true;
}

}  // namespace attr

bool SObjectFactoryMgr::RegisterFactory(const SObjectFactory& factory) {
    SStringW tag = factory.GetClassName();
    tag.MakeLower();
    auto key = std::make_pair(factory.GetClassType(), std::wstring(tag.c_str()));
    // The first registration of a type and tag wins, and a later one leaves the stored factory
    // unchanged.
    if (factories_.count(key)) return false;
    factories_[key].reset(factory.Clone());
    return true;
}

bool SObjectFactoryMgr::UnregisterFactory(LPCWSTR tag, int type) {
    SStringW t = tag;
    t.MakeLower();
    return factories_.erase({type, std::wstring(t.c_str())}) != 0;
}

bool SObjectFactoryMgr::HasFactory(LPCWSTR tag, int type) const {
    SStringW t = tag;
    t.MakeLower();
    return factories_.count({type, std::wstring(t.c_str())}) != 0;
}

SObject* SObjectFactoryMgr::CreateObject(LPCWSTR tag, int type) const {
    if (!tag) return nullptr;
    SStringW t = tag;
    t.MakeLower();
    auto it = factories_.find({type, std::wstring(t.c_str())});
    return it == factories_.end() ? nullptr : it->second->NewObject();
}

LPCWSTR SObjectFactoryMgr::BaseClassOf(LPCWSTR tag, int type) const {
    SStringW t = tag;
    t.MakeLower();
    auto it = factories_.find({type, std::wstring(t.c_str())});
    return it == factories_.end() ? nullptr : it->second->BaseClassName();
}

bool ResolveColorAttr(const SStringW& value, COLORREF& out) {
    SStringW v = value;
    v.Trim();
    if (v.IsEmpty()) {
        out = CR_INVALID;
        return true;
    }
    // The "@color/" prefix matches without case. An unknown name, or no application, fails and
    // leaves out unchanged.
    if (v.Left(7).CompareNoCase(L"@color/") == 0) {
        SApplication* app = SApplication::GetInstance();
        const COLORREF c = app ? app->GetColor(v.Mid(7)) : CR_INVALID;
        if (c == CR_INVALID) return false;
        out = c;
        return true;
    }
    return ParseColor(v.c_str(), out);
}

SStringW ResolveStringAttr(const SStringW& value) {
    // The value is not trimmed here, unlike colours. With no application, the result is empty.
    if (value.Left(8).CompareNoCase(L"@string/") == 0) {
        SApplication* app = SApplication::GetInstance();
        return app ? app->GetString(value.Mid(8)) : SStringW();
    }
    return value;
}

ISkinObj* FindSkinForAttr(const SStringW& value, int scale) {
    SStringW v = value;
    v.Trim();
    // An empty value clears the skin without a pool lookup.
    if (v.IsEmpty()) return nullptr;
    return GETSKIN(v, scale);
}

// A null sender gives id 0 and an empty name.
EventArgs::EventArgs(SObject* s) : sender(s), idFrom(s ? s->GetID() : 0), nameFrom(s ? s->GetName() : L"") {}

bool SEventSet::subscribeEvent(int id, const Subscriber& s) {
    // Duplicate subscribers are kept, and each one is called when the event fires.
    events_[id].push_back(s);
    return true;
}

bool SEventSet::unsubscribeEvent(int id, const Subscriber& s) {
    auto it = events_.find(id);
    if (it == events_.end()) return false;
    for (auto i = it->second.begin(); i != it->second.end(); ++i)
        if (i->SameAs(s)) {
            it->second.erase(i);
            return true;
        }
    return false;
}

void SEventSet::FireEvent(EventArgs& e) {
    if (muted_) return;
    auto it = events_.find(e.GetID());
    if (it == events_.end()) return;
    // The list is copied so that subscribers can subscribe or unsubscribe while the event fires
    // without breaking the loop. handled counts the subscribers that returned true.
    const std::vector<Subscriber> subs = it->second;
    for (const Subscriber& s : subs)
        if (s(&e)) ++e.handled;
}

}  // namespace SOUI
