// The 14 standard PDF font names ("Times Roman", "Helvetica Bold", ...), which the program's font
// lists always offer: each stands for a generic family with its weight and slant, so no font of
// that name needs to be installed. Shared by the painter and the text module.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vemra_component {

// The name as a Pango description ("serif Bold", "sans-serif Bold Oblique"); nullopt for any
// other name.
inline std::optional<std::string> StandardFontDescription(const std::string& name) {
    static const std::pair<const char*, const char*> kStandard[] = {
        {"Times Roman", "serif"},
        {"Times Bold", "serif Bold"},
        {"Times Italic", "serif Italic"},
        {"Times BoldItalic", "serif Bold Italic"},
        {"Helvetica", "sans-serif"},
        {"Helvetica Bold", "sans-serif Bold"},
        {"Helvetica Oblique", "sans-serif Oblique"},
        {"Helvetica BoldOblique", "sans-serif Bold Oblique"},
        {"Courier", "monospace"},
        {"Courier Bold", "monospace Bold"},
        {"Courier Oblique", "monospace Oblique"},
        {"Courier BoldOblique", "monospace Bold Oblique"},
        {"Symbol", "serif"},
        {"ZapfDingbats", "sans-serif"},
    };
    for (const auto& [standard, description] : kStandard)
        if (name == standard) return std::string(description);
    return std::nullopt;
}

// The name as a fontconfig pattern ("serif:bold", "sans-serif:bold:oblique"); nullopt for any
// other name.
inline std::optional<std::string> StandardFontPattern(const std::string& name) {
    std::optional<std::string> description = StandardFontDescription(name);
    if (!description) return std::nullopt;
    std::string pattern;
    for (char c : *description) {
        if (c == ' ')
            pattern += ':';
        else
            pattern += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return pattern;
}

}  // namespace vemra_component
