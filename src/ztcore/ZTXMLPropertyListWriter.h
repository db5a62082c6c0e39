#pragma once

#include <QByteArrayView>
#include <QVariant>

#include <functional>

// Writes a QVariant tree as an XML property list, straight from the tree, in
// the layout libplist prints (tab indentation, reals to 17 digits, dates in
// whole seconds, data in base64 lines). Dates outside the years 1 to
// 9999 are stored at the nearest end and an invalid date is left out of its
// dictionary, each with a log line. Nothing when the tree holds a value that a
// property list cannot hold or nests deeper than the readers accept.
class ZTXMLPropertyListWriter {
public:
    // The text goes to sink in pieces of about a megabyte, one after another, so
    // that a large file is never held whole. False when the tree cannot be
    // written or the sink refused a piece.
    static bool write(const QVariant &tree, const std::function<bool(QByteArrayView)> &sink);
};
