/*
 * Writes log lines to standard error and to a log file, and keeps the switch that says whether
 * logging is on. The free functions pick a level, some adding a stack trace, and go through
 * write(), which cuts the message, builds one line and puts it out under a mutex. The switch
 * starts from the environment and can later follow the saved preference; write() itself does not
 * consult it.
 */
#include "ZTLog.h"

#include "ZTNotificationCenter.h"
#include "ZTPaths.h"
#include "ZTPreferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <mutex>

namespace {

bool enabledByEnvironment()
{
    // Being set is enough, even to an empty value or "0".
    return qEnvironmentVariableIsSet("VEK_DEBUG_LOG");
}

std::atomic<bool> g_enabled {enabledByEnvironment()};
std::mutex g_writeMutex;

QString fileName(const char *path)
{
    const QString full = QString::fromUtf8(path);
    return full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
}

QString stackTrace()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QString text;
    // Starts at 1 to leave out this function's own frame. Without symbols the loop is skipped, and
    // free() accepts the null.
    for (int i = 1; symbols && i < count; ++i)
        text += QLatin1String("\n    ") + QString::fromLocal8Bit(symbols[i]);
    std::free(symbols);
    return text;
}

// Appends to the log file, rotating it when it is too large. Called with g_writeMutex held.
void appendToFile(const QByteArray &line)
{
    const QString path = ZTDebugLog::logFilePath();
    if (path.isEmpty())
        return;
    // Checked before the write, so the file may pass the limit by one line.
    if (QFileInfo(path).size() > ZTDebugLog::maximumLogFileSize) {
        // QFile::rename() does not overwrite, so the older copy must go first; one is kept.
        QFile::remove(path + QLatin1String(".1"));
        QFile::rename(path, path + QLatin1String(".1"));
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

} // namespace

bool ZTDebugLog::isEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

namespace {

void switchLogging(bool enabled)
{
    // The exchange is atomic: when two threads set the same new value, only one of them posts the
    // change.
    if (g_enabled.exchange(enabled) != enabled)
        ZTNotificationCenter::defaultCenter().post(ZTDebugLog::StatusDidChangeNotification);
}

} // namespace

void ZTDebugLog::setEnabled(bool enabled)
{
    ZTPreferences::shared().setBoolean(enabled, ZTPreferences::Key(enabledPreferenceKey));
    switchLogging(enabled);
}

void ZTDebugLog::restoreSavedStatus()
{
    // The environment variable wins over a saved "off".
    switchLogging(enabledByEnvironment()
        || ZTPreferences::shared().boolean(ZTPreferences::Key(enabledPreferenceKey)));
}

QString ZTDebugLog::logFilePath()
{
    const QString directory = ZTPaths::logDirectory();
    if (!QDir().mkpath(directory))
        return {};
    return directory + QLatin1String("/Vek.log");
}

QString ZTDebugLog::cutMessage(const QString &message)
{
    if (message.size() <= maximumMessageLength)
        return message;
    return cutMessage(QStringView(message), message.size());
}

// The length counts the whole message, while start may hold just its beginning: at least
// maximumMessageLength characters when the message is longer than that.
QString ZTDebugLog::cutMessage(QStringView start, qsizetype length)
{
    if (length <= maximumMessageLength)
        return start.toString();
    // If the cut would split a surrogate pair, a message 10 units over the limit loses 11, and the
    // note says 11.
    qsizetype kept = maximumMessageLength;
    // Never half a character.
    if (start.at(kept - 1).isHighSurrogate())
        --kept;
    return start.first(kept) + QStringLiteral("\u2026 [cut: ") + QString::number(length - kept)
        + QLatin1String(" more characters]");
}

void ZTDebugLog::write(
    const QString &level, const QString &message, const char *method, const char *file, int line)
{
    write(level, QStringView(message), message.size(), method, file, line);
}

void ZTDebugLog::write(const QString &level, QStringView start, qsizetype length,
    const char *method, const char *file, int line)
{
    const QString text = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
        + level + QLatin1String(" [") + QString::fromUtf8(method) + QLatin1String("] ")
        + cutMessage(start, length) + QLatin1String(" (") + fileName(file) + QLatin1Char(':')
        + QString::number(line) + QLatin1String(")\n");
    const QByteArray bytes = text.toUtf8();
    // Formatting is done before the lock; holding it for both outputs keeps lines whole and in the
    // same order in each.
    std::lock_guard guard(g_writeMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    appendToFile(bytes);
}

void ZTLog(const QString &message, const char *method, const char *file, int line)
{
    ZTDebugLog::write(QStringLiteral("debug"), message, method, file, line);
}

void ZTLogWarning(const QString &message, const char *method, const char *file, int line)
{
    ZTDebugLog::write(QStringLiteral("warning"), message, method, file, line);
}

void ZTLogStacktrace(const QString &message, const char *method, const char *file, int line)
{
    ZTDebugLog::write(QStringLiteral("debug"), message + stackTrace(), method, file, line);
}

void ZTFatalError(const QString &message, const char *file, int line, const char *method)
{
    ZTDebugLog::write(QStringLiteral("fatal"), message + stackTrace(), method, file, line);
    // The line is already out by now: appendToFile() closes the file before it returns.
    std::abort();
}
