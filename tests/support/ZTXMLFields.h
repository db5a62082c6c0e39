#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Reading a flat XML document a service was sent (a time entry of text fields),
// for fakes and tests.

// The names of the children of the one element on the XPath ("time", "data/item"),
// in order, when it has no sibling of its name and every child holds text only;
// nothing otherwise.
std::optional<QStringList> ZTXMLFieldNames(const QByteArray &xml, const QString &xpath);

// The text on the XPath, "(absent)" without such a node, "(no document)" when
// the data is no XML.
QString ZTXMLField(const QByteArray &xml, const QString &xpath);
