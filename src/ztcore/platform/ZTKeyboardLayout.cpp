/*
 * Tells what a key types on a keyboard layout. A stored key code becomes an X keycode through
 * ZTKeyCodeMap, keysym() looks that up in an xkbcommon keymap, and character() or symbolName()
 * turns the symbol into text. Failures along the way end as an empty string. Change observers
 * belong to the program and not to one layout, so they stay when setShared() puts in another.
 */
#include "ZTKeyboardLayout.h"

#include "ZTKeyCodeMap.h"
#include "ZTX11KeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

namespace {

std::shared_ptr<ZTKeyboardLayout> &sharedLayout()
{
    static std::shared_ptr<ZTKeyboardLayout> layout;
    return layout;
}

struct Observers {
    QList<std::pair<int, std::function<void()>>> list;
    // Counts up and is not reused, so removing with an old token cannot hit a later observer.
    int nextToken = 1;
};

Observers &observers()
{
    static Observers observers;
    return observers;
}

// Dead keys type nothing by themselves; they are named by their accent.
char32_t accentOfDeadKey(xkb_keysym_t keysym)
{
    static constexpr std::array<std::pair<xkb_keysym_t, char32_t>, 13> accents {{
        {XKB_KEY_dead_grave, U'`'},
        {XKB_KEY_dead_acute, U'\u00B4'},
        {XKB_KEY_dead_circumflex, U'^'},
        {XKB_KEY_dead_tilde, U'~'},
        {XKB_KEY_dead_macron, U'\u00AF'},
        {XKB_KEY_dead_breve, U'\u02D8'},
        {XKB_KEY_dead_abovedot, U'\u02D9'},
        {XKB_KEY_dead_diaeresis, U'\u00A8'},
        {XKB_KEY_dead_abovering, U'\u02DA'},
        {XKB_KEY_dead_doubleacute, U'\u02DD'},
        {XKB_KEY_dead_caron, U'\u02C7'},
        {XKB_KEY_dead_cedilla, U'\u00B8'},
        {XKB_KEY_dead_ogonek, U'\u02DB'},
    }};
    const auto found = std::find_if(accents.begin(), accents.end(),
        [keysym](const auto &accent) { return accent.first == keysym; });
    // 0 stands for no accent; character() then returns an empty string.
    return found == accents.end() ? 0 : found->second;
}

} // namespace

ZTKeyboardLayout::ZTKeyboardLayout()
    : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
}

ZTKeyboardLayout::~ZTKeyboardLayout()
{
    // Both calls accept null, so a layout that never got a keymap is released the same way.
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

ZTKeyboardLayout &ZTKeyboardLayout::shared()
{
    std::shared_ptr<ZTKeyboardLayout> &layout = sharedLayout();
    if (!layout)
        layout = ZTX11KeyboardLayout::create();
    // Empty names ask xkbcommon for its default layout.
    if (!layout)
        layout = fromNames({});
    if (!layout) // no layouts installed at all: keys are named by the fixed table only
        layout.reset(new ZTKeyboardLayout);
    return *layout;
}

void ZTKeyboardLayout::setShared(std::shared_ptr<ZTKeyboardLayout> layout)
{
    // Replaced before the observers run, so one that calls shared() already gets the new layout.
    sharedLayout() = std::move(layout);
    notifyChange();
}

std::shared_ptr<ZTKeyboardLayout> ZTKeyboardLayout::fromNames(
    const QString &layout, const QString &variant)
{
    std::shared_ptr<ZTKeyboardLayout> result(new ZTKeyboardLayout);
    if (!result->m_context)
        return nullptr;
    // These must outlive the keymap call below, since names only points into them.
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names {};
    names.layout = layout.isEmpty() ? nullptr : layoutName.constData();
    names.variant = variant.isEmpty() ? nullptr : variantName.constData();
    xkb_keymap *keymap =
        xkb_keymap_new_from_names(result->m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return nullptr;
    // Index 0 is the first layout when several are named, as in "us,ru".
    result->setKeymap(keymap, 0);
    return result;
}

QString ZTKeyboardLayout::character(qint64 keyCode, bool shift) const
{
    const xkb_keysym_t symbol = keysym(keyCode, shift);
    if (symbol == XKB_KEY_NoSymbol)
        return {};
    // Gives 0 for a symbol without a character, as for a dead key: dead_acute then becomes U+00B4.
    char32_t character = xkb_keysym_to_utf32(symbol);
    if (character == 0)
        character = accentOfDeadKey(symbol);
    // Keys such as Return (0x0D), Escape (0x1B) and Delete (0x7F) yield control characters, which
    // cannot be shown; Space (0x20) passes.
    if (character < 0x20 || character == 0x7f)
        return {};
    return QString::fromUcs4(&character, 1);
}

// The name of the unshifted symbol: key code 43 is X keycode 59, "comma" on a US layout.
QString ZTKeyboardLayout::symbolName(qint64 keyCode) const
{
    const xkb_keysym_t symbol = keysym(keyCode, false);
    if (symbol == XKB_KEY_NoSymbol)
        return {};
    std::array<char, 64> name {};
    if (xkb_keysym_get_name(symbol, name.data(), name.size()) <= 0)
        return {};
    return QString::fromUtf8(name.data());
}

int ZTKeyboardLayout::addChangeObserver(std::function<void()> observer)
{
    const int token = observers().nextToken++;
    observers().list.append({token, std::move(observer)});
    return token;
}

void ZTKeyboardLayout::removeChangeObserver(int token)
{
    observers().list.removeIf([token](const auto &observer) { return observer.first == token; });
}

// Takes over the caller's reference to the keymap and releases the one held before.
void ZTKeyboardLayout::setKeymap(xkb_keymap *keymap, quint32 layoutIndex)
{
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_layoutIndex = layoutIndex;
}

void ZTKeyboardLayout::notifyChange()
{
    // A copy, so an observer may add or remove observers while this runs; one removed meanwhile is
    // still called this time.
    const auto current = observers().list;
    for (const auto &observer : current)
        observer.second();
}

quint32 ZTKeyboardLayout::keysym(qint64 keyCode, bool shift) const
{
    // Comes before m_keymap is read, so that the lookup uses whatever keymap is in place after the
    // refresh.
    refreshIfNeeded();
    const std::optional<quint8> keycode = ZTKeyCodeMap::xKeycode(keyCode);
    if (!m_keymap || !keycode)
        return XKB_KEY_NoSymbol;
    // A fresh state for each lookup, so modifiers actually held down on the keyboard play no part.
    xkb_state *state = xkb_state_new(m_keymap);
    if (!state)
        return XKB_KEY_NoSymbol;
    // A modifier the keymap does not have gives an empty mask, since its invalid index must not be
    // used for the shift.
    const auto maskOf = [this](const char *name) -> xkb_mod_mask_t {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
    };
    const xkb_mod_mask_t depressed = shift ? maskOf(XKB_MOD_NAME_SHIFT) : 0;
    // Num Lock counts as locked, so keypad keys give their digits and not their navigation
    // symbols. The layout index goes in as the locked layout.
    xkb_state_update_mask(state, depressed, 0, maskOf(XKB_MOD_NAME_NUM), 0, 0, m_layoutIndex);
    // Also NoSymbol when the key yields several symbols at once.
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, *keycode);
    xkb_state_unref(state);
    return symbol;
}
