#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Reads binary property lists ("bplist00") into the QVariant tree that
// ZTPropertyList gives. Every offset is checked against the data, containers
// nest at most kZTMaximumNestingDepth deep and each container is reached once
// (no cycles, no shared containers that would multiply the tree), and keys
// must be strings without NUL characters.
class ZTBinaryPropertyListReader {
public:
    struct Result {
        QVariant value; // valid when the data was read
        QString errorString;
    };

    static bool isBinary(const QByteArray &data);
    static Result read(const QByteArray &data);
};
