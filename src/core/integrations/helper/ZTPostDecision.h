#pragma once

#include "ZTIntegrationProject.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What a post of a node's time sends, decided from the node's time, its last
// post and who asks, before anything goes out. A plain function of its input:
// the posting workflow only carries the decision out.
class ZTPostDecision {
public:
    // What goes out: nothing, the node's whole time, or only what was tracked
    // since a post the service holds or may hold.
    enum class Sending { nothing, whole, added };

    struct Choice {
        QString title;
        Sending sending = Sending::nothing;
        // The seconds that go out on this choice, rounded as they are sent.
        quint64 amount = 0;
    };

    // Asked before anything goes out. A choice that sends names what it sends.
    struct Question {
        QString messageText;
        QString informativeText;
        QList<Choice> choices;
        int cancelChoice = 0;
    };

    struct Input {
        // The node's time, with the seconds of a stopped run in it.
        quint64 time = 0;
        std::optional<ZTIntegrationProject::LastPost> lastPost;
        QString projectName;
        QString accountName;
        // False where no one can answer (the sleep): whatever needs a word keeps the time.
        bool mayAsk = true;
        // The seconds as they would go out; the identity without automatic rounding.
        std::function<quint64(quint64)> rounded;
        // The fewest seconds the service receives as more than nothing: less goes out
        // as zero in its format (hours with two decimals take 18 s).
        quint64 smallestAmount = 1;
    };

    static ZTPostDecision decide(const Input &input);
    // The decision the answer to the question gives.
    ZTPostDecision answered(int choice) const;

    Sending sending() const { return m_sending; }
    // The seconds that go out (for `added`, the added part), rounded.
    quint64 amount() const { return m_amount; }
    // The node's time the added part counts from.
    quint64 from() const { return m_from; }
    const std::optional<Question> &question() const { return m_question; }
    // Why nothing goes out, for the log.
    const QString &why() const { return m_why; }

private:
    Sending m_sending = Sending::whole;
    quint64 m_amount = 0;
    quint64 m_from = 0;
    std::optional<Question> m_question;
    QString m_why;
};
