// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "TextProperty.h"

#include <cstdint>
#include <optional>

namespace forms::x11 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kUtf8Begin = "\x1b%G";
constexpr std::string_view kUtf8End = "\x1b%@";

struct Decoded {
    char32_t code;
    std::size_t length;  // bytes taken from the text
};

// The character at the start of `text`; U+FFFD for one byte that does not
// begin a well-formed UTF-8 sequence (overlong forms and surrogates included).
Decoded DecodeOne(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    // The lead byte's form: how long the sequence is, its bits of the
    // character, and the least character that needs this length.
    struct Form {
        unsigned char mask, value;
        std::size_t length;
        char32_t least;
    };
    static constexpr Form kForms[] = {
        {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    const Form* form = nullptr;
    for (const Form& f : kForms)
        if ((lead & f.mask) == f.value) form = &f;
    if (form == nullptr) return {kReplacement, 1};
    const std::size_t length = form->length;
    const char32_t least = form->least;
    char32_t code = lead & static_cast<unsigned char>(~form->mask);
    if (text.size() < length) return {kReplacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kReplacement, 1};
    return {code, length};
}

// The Latin-1 byte of a character that STRING may hold.
std::optional<char> Latin1(char32_t code) {
    if (code == '\t' || code == '\n' || (code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF))
        return static_cast<char>(code);
    return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

TextProperty IcccmText(std::string_view utf8) {
    std::string latin1;
    std::string compound;
    bool fits = true;
    bool in_segment = false;
    while (!utf8.empty()) {
        const Decoded next = DecodeOne(utf8);
        utf8.remove_prefix(next.length);
        if (const auto byte = Latin1(next.code)) {
            if (in_segment) compound += kUtf8End;
            in_segment = false;
            latin1 += *byte;
            compound += *byte;
            continue;
        }
        fits = false;
        if (!in_segment) compound += kUtf8Begin;
        in_segment = true;
        AppendUtf8(compound, next.code);
    }
    if (in_segment) compound += kUtf8End;
    if (fits) return {TextEncoding::kString, latin1};
    return {TextEncoding::kCompoundText, compound};
}

}  // namespace forms::x11
