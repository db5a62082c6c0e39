#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// An XML element to send to a service: a name (with its prefix, "soap:Body"),
// namespace declarations, attributes, and either text or child elements. Text and
// attribute values are escaped on output, and characters XML cannot carry
// (control characters, lone surrogates) are left out, so whatever the user
// typed the document stays well-formed.
class ZTXMLElement {
public:
    explicit ZTXMLElement(QString name, QString text = {});

    const QString &name() const { return m_name; }
    const QString &text() const { return m_text; }
    const QList<ZTXMLElement> &children() const { return m_children; }
    // In the order they were first set; written after the namespace declarations.
    const QList<std::pair<QString, QString>> &attributes() const { return m_attributes; }
    // Prefix and URI; an empty prefix declares the default namespace.
    const QList<std::pair<QString, QString>> &namespaces() const { return m_namespaces; }

    // Setting an attribute again replaces its value in place.
    ZTXMLElement &setAttribute(const QString &name, const QString &value);
    ZTXMLElement &declareNamespace(const QString &prefix, const QString &uri);

    ZTXMLElement &addChild(ZTXMLElement child);
    ZTXMLElement &addChild(const QString &name, const QString &text);

    // The element as a document: an XML declaration, then the element, in UTF-8.
    QByteArray xmlData() const;
    QString xmlString() const { return QString::fromUtf8(xmlData()); }

private:
    QString m_name;
    QString m_text;
    QList<ZTXMLElement> m_children;
    QList<std::pair<QString, QString>> m_attributes;
    QList<std::pair<QString, QString>> m_namespaces;
};
