#pragma once

#include <QString>

// The debug log. ZT_LOG builds its message only when logging is switched on, so
// callers may format freely. Warnings are always written. Never pass a secret.
class ZTDebugLog {
public:
    // Posted on the default notification center when logging is switched on or off.
    static inline const QString StatusDidChangeNotification =
        QStringLiteral("ZTDebugLogStatusDidChangeNotification");
    // The preference that keeps the switch from one start to the next.
    static inline const QString enabledPreferenceKey = QStringLiteral("ZTDebugLogEnabled");

    static bool isEnabled();
    // The user's switch: kept in the preferences, and announced when it changes.
    static void setEnabled(bool enabled);
    // Logging as the user left it, or on whenever VEK_DEBUG_LOG is set. Called at start,
    // once the preferences can be read.
    static void restoreSavedStatus();

    // Where log lines go besides stderr; empty when the log file could not be opened.
    static QString logFilePath();
    // Rotates the log file when it grows past this size (the previous one is kept as ".1").
    static constexpr qint64 maximumLogFileSize = 2 * 1024 * 1024;
    // A longer message (a name of megabytes) is cut to this many characters,
    // and says so.
    static constexpr qsizetype maximumMessageLength = 4096;
    // The message as a line of the log takes it.
    static QString cutMessage(const QString &message);
    // The same for a message of `length` characters that starts with `start`
    // (all of it, or at least one character more than a line keeps).
    static QString cutMessage(QStringView start, qsizetype length);

    static void write(const QString &level, const QString &message, const char *method,
        const char *file, int line);
    static void write(const QString &level, QStringView start, qsizetype length, const char *method,
        const char *file, int line);
};

void ZTLog(const QString &message, const char *method, const char *file, int line);
void ZTLogWarning(const QString &message, const char *method, const char *file, int line);
void ZTLogStacktrace(const QString &message, const char *method, const char *file, int line);
[[noreturn]] void ZTFatalError(
    const QString &message, const char *file, int line, const char *method);

#define ZT_LOG(message)                                                                            \
    do {                                                                                           \
        if (ZTDebugLog::isEnabled())                                                               \
            ZTLog((message), Q_FUNC_INFO, __FILE__, __LINE__);                                     \
    } while (false)

#define ZT_LOG_WARNING(message) ZTLogWarning((message), Q_FUNC_INFO, __FILE__, __LINE__)

#define ZT_LOG_STACKTRACE(message)                                                                 \
    do {                                                                                           \
        if (ZTDebugLog::isEnabled())                                                               \
            ZTLogStacktrace((message), Q_FUNC_INFO, __FILE__, __LINE__);                           \
    } while (false)

#define ZT_FATAL_ERROR(message) ZTFatalError((message), __FILE__, __LINE__, Q_FUNC_INFO)
