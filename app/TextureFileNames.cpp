/*
 * Turns texture names into PNG file names that differ within one object. A name is first cleaned
 * byte by byte into a stem, then compared with the set of names handed out so far, and the free
 * result is recorded. That set holds companion names beside the stems, so a lookup covers both
 * kinds of file. StartScript must come before its script's first Next, since it copies the set as
 * it stands to tell earlier scripts' names apart.
 */
#include "app/TextureFileNames.h"

namespace pelmar {

namespace {

[[nodiscard]] bool IsPlainSafe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The length of the well-formed UTF-8 sequence of two or more bytes at
// text[at], or 0 when there is none (overlong forms, surrogates and values
// above U+10FFFF are not well formed).
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const auto continuation = [&](std::size_t k) {
        // The bound is tested before the byte is read, so a sequence cut off by the end of text
        // counts as broken.
        return at + k < text.size() && (byte(k) & 0xC0U) == 0x80U;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const unsigned char second = byte(1);
        // The second byte alone settles these cases: E0 80 AF would spell '/' in three bytes, and
        // ED A0 80 would be U+D800.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) {
            return 0;  // overlong, or a surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return 0;  // overlong, or above U+10FFFF
        }
        return 4;
    }
    return 0;
}

}  // namespace

std::string TTextureFileNames::SafeStem(std::string_view name) {
    std::string stem;
    std::size_t at = 0;
    while (at < name.size()) {
        const auto c = static_cast<unsigned char>(name[at]);
        std::size_t length = 1;
        if (c >= 0x80) {
            length = Utf8SequenceLength(name, at);
        }
        // A sequence that would pass the longest stem is left out whole, so
        // that no character is cut in two.
        if (stem.size() + (length == 0 ? 1 : length) > MaxStemBytes) {
            // With 199 bytes in the stem, a two-byte character ends the loop, even if a shorter
            // one follows.
            break;
        }
        if (c < 0x80 && IsPlainSafe(c)) {
            stem += static_cast<char>(c);
        } else if (c >= 0x80 && length > 0) {
            stem.append(name.substr(at, length));
        } else {
            stem += '_';
            // A broken sequence has length 0 here; without this the same byte would be read again
            // until the stem was full of '_'.
            length = 1;
        }
        at += length;
    }
    if (stem.empty()) {
        return "_";
    }
    if (stem[0] == '.' || stem[0] == '-') {
        stem[0] = '_';
    }
    return stem;
}

TTextureFileNames::TTextureFileNames(std::vector<std::string> companions)
    : companions_(std::move(companions)) {}

void TTextureFileNames::StartScript(std::string_view scriptStem) {
    earlier_ = used_;
    script_ = SafeStem(scriptStem);
}

std::string TTextureFileNames::Next(std::string_view name) {
    const auto isNewIn = [this](const std::unordered_set<std::string>& stems,
                                const std::string& candidate) {
        if (stems.count(candidate) != 0) {
            return false;
        }
        for (const std::string& companion : companions_) {
            if (stems.count(candidate + companion) != 0) {
                return false;
            }
        }
        return true;
    };
    const auto isNew = [&](const std::string& candidate) { return isNewIn(used_, candidate); };
    std::string stem = SafeStem(name);
    if (!script_.empty() && !isNewIn(earlier_, stem)) {
        // Built from the raw name, so a leading '.' now inside the stem survives: script "b" and
        // ".x" give "b-.x".
        stem = SafeStem(script_ + "-" + std::string(name));
    }
    std::string chosen = stem;
    // With companion "-height", "A" after "A-height" becomes "A-2", because "A-height" is taken.
    for (unsigned long long n = 2; !isNew(chosen); ++n) {
        chosen = stem + "-" + std::to_string(n);
    }
    used_.insert(chosen);
    for (const std::string& companion : companions_) {
        used_.insert(chosen + companion);
    }
    return chosen + ".png";
}

}  // namespace pelmar
