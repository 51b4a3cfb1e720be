/*
 * Turns a typed key name into a key with modifier flags, and that into an ordered list of key
 * downs and ups. Single characters are found by asking vpc::translateKey what each key gives, so
 * there is no second character table to keep in step. Longer names are looked up in keyCapExtras
 * and then in vpc::pcKeyNames().
 */
#include "tools/capture/key_names.h"

#include <cctype>
#include <span>

namespace capture {

namespace {

using vpc::KeyName;
namespace usage = vpc::usage;

// Names on the key caps that are not KeyboardEvent.code names already.
constexpr KeyName keyCapExtras[] = {
    {"Esc", usage::escape}, {"Return", usage::enter}, {"Up", usage::up},
    {"Down", usage::down},  {"Left", usage::left},    {"Right", usage::right},
};

bool sameLetters(std::string_view a, std::string_view b) {
    // The sizes must match before the loop, which indexes b with a's range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool startsWithLetters(std::string_view s, std::string_view prefix) {
    // Strictly longer, so stripping a prefix always leaves something: "Shift++" becomes "+", while
    // a bare "Shift+" stays whole.
    return s.size() > prefix.size() && sameLetters(s.substr(0, prefix.size()), prefix);
}

// The character a key buffers with these flags, or 0.
uint8_t characterOf(vpc::KeyUsage key, const vpc::ShiftState& flags) {
    const vpc::KeyPress p = vpc::translateKey(key, flags);
    return p.effect == vpc::KeyEffect::keystroke ? static_cast<uint8_t>(p.keystroke & 0xFF) : 0;
}

}   // namespace

std::optional<NamedKey> keyFromName(std::string_view name) {
    NamedKey named;
    // Passes repeat until one strips nothing, so the prefixes may come in any order: "Alt+Ctrl+x"
    // loses Alt+ in the first pass and Ctrl+ in the second.
    for (bool more = true; more;) {
        more = false;
        for (auto [prefix, flag] : {std::pair{std::string_view("shift+"), &vpc::ShiftState::shift},
                                    std::pair{std::string_view("ctrl+"), &vpc::ShiftState::ctrl},
                                    std::pair{std::string_view("alt+"), &vpc::ShiftState::alt}}) {
            if (startsWithLetters(name, prefix)) {
                named.flags.*flag = true;
                name.remove_prefix(prefix.size());
                more = true;
            }
        }
    }
    // A printable character: the typewriter key that gives it, with Shift if
    // it is the shifted one (the keypad and the 102nd key have twins).
    if (name.size() == 1 && name[0] >= ' ' && name[0] <= '~') {
        const auto c = static_cast<uint8_t>(name[0]);
        for (const KeyName& k : vpc::pcKeyNames())
            for (const bool shift : {false, true})
                if (k.key < usage::keypadDivide && characterOf(k.key, {.shift = shift}) == c) {
                    named.key = k.key;
                    // Or-ing keeps a typed Shift+: "Shift+a" matches the unshifted key, and plain
                    // assignment would clear the flag.
                    named.flags.shift |= shift;
                    return named;
                }
        return std::nullopt;
    }
    for (std::span<const KeyName> names : {std::span<const KeyName>(keyCapExtras), vpc::pcKeyNames()})
        for (const KeyName& n : names)
            if (sameLetters(name, n.code)) {
                named.key = n.key;
                return named;
            }
    return std::nullopt;
}

std::vector<std::pair<vpc::KeyUsage, bool>> keyEvents(const NamedKey& key) {
    std::vector<vpc::KeyUsage> held;
    if (key.flags.shift) held.push_back(usage::leftShift);
    if (key.flags.ctrl) held.push_back(usage::leftCtrl);
    if (key.flags.alt) held.push_back(usage::leftAlt);
    std::vector<std::pair<vpc::KeyUsage, bool>> events;
    for (vpc::KeyUsage k : held) events.emplace_back(k, true);
    events.emplace_back(key.key, true);
    events.emplace_back(key.key, false);
    // Walking held backwards nests the releases: Shift+Ctrl+a gives six events, ending with Ctrl
    // up, then Shift up.
    for (auto k = held.rbegin(); k != held.rend(); ++k) events.emplace_back(*k, false);
    return events;
}

}   // namespace capture
