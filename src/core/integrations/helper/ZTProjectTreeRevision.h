#pragma once

#include <QtGlobal>

// Goes up after each change of a project node's fields or of a tree's shape,
// in any account, and of an account's name or projects. What is built from the
// trees (the quick search's index) tells by it, without walking tens of
// thousands of nodes, that nothing changed since it looked. Any thread.
class ZTProjectTreeRevision {
public:
    static quint64 current();
    // After the change, so that what reads the revision first and the trees
    // after never keeps a stale view under a new revision.
    static void advance();
};
