#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZTIntegrationProject;

inline const QString ZTLogEntryClassKey = QStringLiteral("QVLogEntryClass");
inline const QString ZTLogEntryTextKey = QStringLiteral("QVLogEntryText");

// One event in a project's log. Entries refer to their project weakly, since the
// project owns its log; whoever holds an entry outside the log (the open run of
// the log panel) holds its project as well.
class ZTLogEntry : public std::enable_shared_from_this<ZTLogEntry> {
public:
    explicit ZTLogEntry(const std::shared_ptr<ZTIntegrationProject> &project);
    explicit ZTLogEntry(const QVariantMap &dictionary);
    virtual ~ZTLogEntry();
    ZTLogEntry(const ZTLogEntry &) = delete;
    ZTLogEntry &operator=(const ZTLogEntry &) = delete;

    // An entry of the class the dictionary names; a dictionary without a class
    // is a time entry. Nothing (and a log line) for a name of no entry class.
    static std::shared_ptr<ZTLogEntry> logEntryWithDictionary(const QVariantMap &dictionary);

    // "Vek." and the class name, as stored under "QVLogEntryClass".
    virtual QString storedClassName() const = 0;
    virtual QDateTime date() const = 0;

    std::shared_ptr<ZTIntegrationProject> project() const;
    void setProject(const std::shared_ptr<ZTIntegrationProject> &project);

    virtual QString text() const;
    virtual void setText(const QString &text);

    virtual QVariantMap dictionaryRepresentation() const;
    // The entry's lines in a log listing; omitText asks to leave the text out.
    virtual QString entryDescription(bool omitText) const;

protected:
    // Sets a field under the entry's lock and, when it changed, tells those
    // who watch the project's log.
    template<typename T> void setField(T &field, const T &value)
    {
        {
            std::lock_guard guard(m_mutex);
            if (field == value)
                return;
            field = value;
        }
        didChange();
    }
    void didChange() const;

    mutable std::mutex m_mutex;

private:
    std::weak_ptr<ZTIntegrationProject> m_project;
    QString m_text;
};
