// The object model: class names (= XML tags), class types, factories and attributes.
//
// Each class declares itself with SOUI_CLASS_NAME(cls, tag) inside its body; the macro also makes
// its base class known (through the base's ThisClass_), so IsClass walks the whole chain and
// attribute and message maps fall through to the base. Tags are compared without case.
#pragma once

#include <pugixml.hpp>

#include <cwchar>
#include <map>
#include <memory>
#include <string>

#include "toolkit/core/souicore.h"

namespace SOUI {

enum SObjectType { Undef = 0, Window = 1, Skin = 2 };

// Case-insensitive comparison of ASCII tags and attribute names.
int TagCompare(LPCWSTR a, LPCWSTR b);

#define SOUI_CLASS_NAME_DECL_(cls, tag)                                               \
public:                                                                               \
    static LPCWSTR GetClassName() { return tag; }                                     \
    static LPCWSTR BaseClassName() { return BaseClass_::GetClassName(); }             \
    LPCWSTR GetObjectClass() const override { return tag; }                           \
    int GetObjectType() const override { return GetClassType(); }                     \
    BOOL IsClass(LPCWSTR name) const override {                                       \
        return ::SOUI::TagCompare(tag, name) == 0 ? TRUE : BaseClass_::IsClass(name); \
    }

#define SOUI_CLASS_NAME(cls, tag)                \
public:                                          \
    using BaseClass_ = typename cls::ThisClass_; \
    using ThisClass_ = cls;                      \
    SOUI_CLASS_NAME_DECL_(cls, tag)

// Skins declare themselves the same way.
#define SOUI_CLASS_NAME_EX(cls, tag, type) SOUI_CLASS_NAME(cls, tag)

class SObject {
public:
    using ThisClass_ = SObject;
    virtual ~SObject() = default;

    static LPCWSTR GetClassName() { return L"object"; }
    static LPCWSTR BaseClassName() { return nullptr; }
    static int GetClassType() { return Undef; }
    virtual LPCWSTR GetObjectClass() const { return GetClassName(); }
    virtual int GetObjectType() const { return Undef; }
    virtual BOOL IsClass(LPCWSTR name) const { return TagCompare(GetClassName(), name) == 0; }

    // Applies one attribute. S_OK: handled, relayout and repaint; S_FALSE: handled, no relayout;
    // E_FAIL: unknown name; E_INVALIDARG: a value the attribute cannot take. At run time (not
    // loading) a widget acts on the result once: S_OK relayouts and repaints, S_FALSE repaints.
    virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading);
    HRESULT SetAttribute(LPCWSTR name, LPCWSTR value, BOOL loading = FALSE) {
        return SetAttribute(SStringW(name), SStringW(value), loading);
    }
    // The attribute map (SOUI_ATTRS_BEGIN ... SOUI_ATTRS_END): the class's own names, then its
    // base class's map. E_FAIL when no class in the chain knows the name.
    virtual HRESULT ApplyAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
        return E_FAIL;
    }
    // Style class (class="NAME"), then the attributes in document order, then OnInitFinished.
    virtual BOOL InitFromXml(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node node) {}

    virtual int GetID() const { return 0; }
    virtual LPCWSTR GetName() const { return L""; }
    // Scale in percent at which the object's sizes and skins are taken (100 = 96 dpi).
    virtual int GetScale() const { return 100; }
};

// Parsing helpers for attribute values (shared by the attribute macros).
namespace attr {
bool ParseInt(const SStringW& v, int& out);  // decimal or 0x hex, optional sign
bool ParseBool(const SStringW& v);           // "1", "true", "yes"
bool ParseLayoutSize2(const SStringW& v, SLayoutSize out[2]);
bool ParseRect(const SStringW& v, CRect& out);
bool ParseLayoutRect(const SStringW& v, SLayoutSize out[4]);
bool ParseFloat(const SStringW& v, float& out);
}  // namespace attr

// Factories.
class SObjectFactory {
public:
    virtual ~SObjectFactory() = default;
    virtual SObject* NewObject() const = 0;
    virtual LPCWSTR GetClassName() const = 0;
    virtual LPCWSTR BaseClassName() const = 0;
    virtual int GetClassType() const = 0;
    virtual SObjectFactory* Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public SObjectFactory {
public:
    SObject* NewObject() const override { return new T; }
    LPCWSTR GetClassName() const override { return T::GetClassName(); }
    LPCWSTR BaseClassName() const override { return T::BaseClassName(); }
    int GetClassType() const override { return T::GetClassType(); }
    SObjectFactory* Clone() const override { return new TplSObjectFactory<T>(); }
};

class SObjectFactoryMgr {
public:
    // Keeps a clone of the factory. An existing tag of the same type is never replaced: false.
    bool RegisterFactory(const SObjectFactory& factory);
    bool UnregisterFactory(LPCWSTR tag, int type);
    bool HasFactory(LPCWSTR tag, int type) const;
    // A new object for the tag, or null when no factory has it.
    SObject* CreateObject(LPCWSTR tag, int type) const;
    LPCWSTR BaseClassOf(LPCWSTR tag, int type) const;

private:
    std::map<std::pair<int, std::wstring>, std::unique_ptr<SObjectFactory>> factories_;
};

// Attribute maps. Handlers see the value as text; entries chain to the base class.
#define SOUI_ATTRS_BEGIN()                                                                        \
public:                                                                                           \
    HRESULT ApplyAttribute(const ::SOUI::SStringW& attrName_, const ::SOUI::SStringW& attrValue_, \
                           BOOL attrLoading_) override {                                          \
        (void)attrLoading_;                                                                       \
        HRESULT attrRet_ = E_FAIL;                                                                \
        if (false) {                                                                              \
        }

#define ATTR_MATCH_(name) else if (::SOUI::TagCompare(attrName_, name) == 0)

#define ATTR_INT(name, var, relayout)                                     \
    ATTR_MATCH_(name) {                                                   \
        int v_ = 0;                                                       \
        if (!::SOUI::attr::ParseInt(attrValue_, v_)) return E_INVALIDARG; \
        var = v_;                                                         \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                           \
    }
#define ATTR_UINT(name, var, relayout)                                    \
    ATTR_MATCH_(name) {                                                   \
        int v_ = 0;                                                       \
        if (!::SOUI::attr::ParseInt(attrValue_, v_)) return E_INVALIDARG; \
        var = static_cast<UINT>(v_);                                      \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                           \
    }
#define ATTR_BOOL(name, var, relayout)             \
    ATTR_MATCH_(name) {                            \
        var = ::SOUI::attr::ParseBool(attrValue_); \
        attrRet_ = (relayout) ? S_OK : S_FALSE;    \
    }
#define ATTR_FLOAT(name, var, relayout)                                     \
    ATTR_MATCH_(name) {                                                     \
        float v_ = 0;                                                       \
        if (!::SOUI::attr::ParseFloat(attrValue_, v_)) return E_INVALIDARG; \
        var = v_;                                                           \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                             \
    }
// Colours: "#RRGGBB[AA]", "rgb()", "rgba()", "@color/NAME"; empty means unset (CR_INVALID).
#define ATTR_COLOR(name, var, relayout)                                      \
    ATTR_MATCH_(name) {                                                      \
        if (!::SOUI::ResolveColorAttr(attrValue_, var)) return E_INVALIDARG; \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                              \
    }
#define ATTR_STRINGW(name, var, relayout)       \
    ATTR_MATCH_(name) {                         \
        var = attrValue_;                       \
        attrRet_ = (relayout) ? S_OK : S_FALSE; \
    }
// Translatable text: "@string/NAME" references resolve through the string table.
#define ATTR_I18NSTRW(name, var, relayout)           \
    ATTR_MATCH_(name) {                              \
        var = ::SOUI::ResolveStringAttr(attrValue_); \
        attrRet_ = (relayout) ? S_OK : S_FALSE;      \
    }
#define ATTR_LAYOUTSIZE(name, var, relayout)             \
    ATTR_MATCH_(name) {                                  \
        if (!var.Parse(attrValue_)) return E_INVALIDARG; \
        attrRet_ = (relayout) ? S_OK : S_FALSE;          \
    }
#define ATTR_LAYOUTSIZE2(name, var, relayout)                                      \
    ATTR_MATCH_(name) {                                                            \
        if (!::SOUI::attr::ParseLayoutSize2(attrValue_, var)) return E_INVALIDARG; \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                                    \
    }
#define ATTR_RECT(name, var, relayout)                                      \
    ATTR_MATCH_(name) {                                                     \
        if (!::SOUI::attr::ParseRect(attrValue_, var)) return E_INVALIDARG; \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                             \
    }
// Skins are looked up in the skin pool at the object's scale (GetScale()).
#define ATTR_SKIN(name, var, relayout)                               \
    ATTR_MATCH_(name) {                                              \
        var = ::SOUI::FindSkinForAttr(attrValue_, this->GetScale()); \
        attrRet_ = (relayout) ? S_OK : S_FALSE;                      \
    }
#define ATTR_ENUM_BEGIN(name, type, relayout) \
    ATTR_MATCH_(name) {                       \
        type enumVal_{};                      \
        bool enumOk_ = false;                 \
        attrRet_ = (relayout) ? S_OK : S_FALSE;
#define ATTR_ENUM_VALUE(text, value)                             \
    if (!enumOk_ && ::SOUI::TagCompare(attrValue_, text) == 0) { \
        enumVal_ = value;                                        \
        enumOk_ = true;                                          \
    }
#define ATTR_ENUM_END(var)             \
    if (!enumOk_) return E_INVALIDARG; \
    var = enumVal_;                    \
    }
// fn: HRESULT fn(const SStringW& value, BOOL loading)
#define ATTR_CUSTOM(name, fn) \
    ATTR_MATCH_(name) { attrRet_ = fn(attrValue_, attrLoading_); }

#define SOUI_ATTRS_END()                                                         \
    else return BaseClass_::ApplyAttribute(attrName_, attrValue_, attrLoading_); \
    return attrRet_;                                                             \
    }

class ISkinObj;
bool ResolveColorAttr(const SStringW& value, COLORREF& out);
SStringW ResolveStringAttr(const SStringW& value);
ISkinObj* FindSkinForAttr(const SStringW& value, int scale);

}  // namespace SOUI
