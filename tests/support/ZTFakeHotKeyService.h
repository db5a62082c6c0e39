#pragma once

#include "ztcore/platform/ZTHotKeyService.h"
#include "ztcore/platform/ZTKeyCodeMap.h"

#include <QList>
#include <QPair>
#include <QSet>

// A hot-key service without a desktop: keeps its grabs in a list, treats the
// combinations in takenElsewhere as held by other programs, and presses keys
// on request.
class ZTFakeHotKeyService final : public ZTHotKeyService {
public:
    using Combination = QPair<qint64, quint32>;

    // Held by other programs.
    QSet<Combination> takenElsewhere;
    // Our grabs, oldest first, and how many were made in all.
    QList<Combination> grabs;
    int grabCount = 0;
    int probeCount = 0;

    void press(qint64 keyCode, quint32 modifiers) { deliverPress(keyCode, modifiers); }

protected:
    ZTHotKeyStatus grabKey(qint64 keyCode, quint32 modifiers) override
    {
        if (!ZTKeyCodeMap::xKeycode(keyCode))
            return ZTHotKeyStatus::invalidKey;
        if (takenElsewhere.contains({keyCode, modifiers}))
            return ZTHotKeyStatus::alreadyRegistered;
        grabs.append({keyCode, modifiers});
        ++grabCount;
        return ZTHotKeyStatus::noError;
    }
    void ungrabKey(qint64 keyCode, quint32 modifiers) override
    {
        grabs.removeOne({keyCode, modifiers});
    }
    bool probeKey(qint64 keyCode, quint32 modifiers) override
    {
        ++probeCount;
        return takenElsewhere.contains({keyCode, modifiers});
    }
};
