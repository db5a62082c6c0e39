#pragma once

#include <QString>
#include <QVariantList>

// A notice the user must see once at least: data set aside or lost. It is kept
// in the user defaults from before its alert shows until someone answers it, so
// that a quit which closes the alert, or comes before it, leaves it for the
// next launch.
class ZTPendingNotice {
public:
    static inline const QString DefaultsKey = QStringLiteral("ZTPendingNotices");

    // Keeps the notice and gives its identifier; from any thread.
    static QString remember(const QString &message, const QString &details);
    // The same for user defaults still being made, which standard() cannot
    // give yet: adds the notice to their kept list (the value under
    // DefaultsKey); the caller stores the list and writes it.
    static QString rememberIn(
        QVariantList &notices, const QString &message, const QString &details);
    // Main thread: shows a remembered notice with these texts, which the kept
    // one takes too, and forgets it once answered. With no identifier the
    // notice is shown only (a later launch finds its cause again). Asked while
    // the machine sleeps, it shows after the wake.
    static void show(const QString &identifier, const QString &message, const QString &details);
    // Both: keeps the notice now and shows it on the main thread, without waiting.
    static void tell(const QString &message, const QString &details);

    // Main thread, at launch: shows what earlier runs kept and nobody answered.
    // A kept list changed by hand is read as far as it can be, and each part of
    // it shown once: a notice without its identifier gets one, and what cannot
    // be read is told as such. Nothing stays kept unshown.
    static void tellLeftFromEarlierRuns();

    // What a launch makes of the kept value: entries whose identifier, message
    // and details are texts, each identifier once, the details no longer than a
    // window shows. changed: the kept value was not that already.
    struct Readable {
        QVariantList notices;
        bool changed = false;
    };
    static Readable readable(const QVariant &kept);
    // The most of a notice's details a window shows; the rest is cut off.
    static constexpr qsizetype longestDetails = 4000;
    // Tests only: a new process, which has shown nothing yet.
    static void resetForTesting();
};
