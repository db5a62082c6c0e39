#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An XML element to send to a service: a name and either text or child
// elements. Text is escaped on output, and characters XML cannot carry
// (control characters, lone surrogates) are left out, so whatever the user
// typed the document stays well-formed.
class ZTXMLElement {
public:
    explicit ZTXMLElement(QString name, QString text = {});

    const QString &name() const { return m_name; }
    const QString &text() const { return m_text; }
    const QList<ZTXMLElement> &children() const { return m_children; }

    ZTXMLElement &addChild(ZTXMLElement child);
    ZTXMLElement &addChild(const QString &name, const QString &text);

    // The element as a document: an XML declaration, then the element, in UTF-8.
    QByteArray xmlData() const;
    QString xmlString() const { return QString::fromUtf8(xmlData()); }

private:
    QString m_name;
    QString m_text;
    QList<ZTXMLElement> m_children;
};
