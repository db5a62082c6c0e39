#pragma once

#include <QtGlobal>

#include <chrono>

// How a download center sends: its time-outs and limits. There is no time-out
// for a whole transfer, so a slow but steady large reply is never cut; a
// server that stops sending is.
struct ZTDownloadSession {
    // Time to connect, TLS handshake included.
    std::chrono::milliseconds connectTimeout {30'000};
    // A transfer that moves no byte for this long is given up.
    std::chrono::seconds stallTimeout {60};
    // Replies larger than this (after decompression) are refused, not buffered.
    qint64 maximumReplySize = 64 * 1024 * 1024;
    // Redirects followed for one request.
    int maximumRedirects = 10;
};
