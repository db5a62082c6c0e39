#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <utility>

// How the fake server answers one request.
struct ZTFakeResponse {
    int status = 200;
    QByteArray contentType = "text/plain";
    QByteArray body;
    // Extra header fields, in order; a name may repeat (Set-Cookie).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Sent in pieces of this size with a pause after each, without a Content-Length;
    // 0 sends the body whole.
    qsizetype chunkSize = 0;
    std::chrono::milliseconds chunkInterval {0};
    // Reads the request and never answers (until the server goes away).
    bool neverAnswers = false;
    // Sends the status, the headers and the start of the body, then hangs up.
    bool cutsOff = false;
    // Reads the request whole, then closes the connection without a byte of answer.
    bool hangsUp = false;

    static ZTFakeResponse json(const QByteArray &body, int status = 200);
    static ZTFakeResponse xml(const QByteArray &body, int status = 200);
    static ZTFakeResponse text(
        const QByteArray &body, const QByteArray &contentType = "text/plain", int status = 200);
    // A file under tests/fixtures, typed by its extension (.json, .xml, .html, else text).
    static ZTFakeResponse fixture(const QString &relativePath, int status = 200);
    static ZTFakeResponse redirect(const QString &location, int status = 302);
    static ZTFakeResponse silence();
    // A reply broken off after its first bytes: the request went out, no answer came whole.
    static ZTFakeResponse cutOff(const QByteArray &start = "{\"id\": ");
    // No status line at all: the connection closes once the request was read, as when a
    // server or a proxy restarts after acting on it.
    static ZTFakeResponse hangUp();

    ZTFakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
    ZTFakeResponse &inChunks(qsizetype size, std::chrono::milliseconds interval);
};
