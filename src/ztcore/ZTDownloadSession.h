#pragma once

#include <QtGlobal>

#include <chrono>

// How a download center sends: its time-outs and limits. A server that stops
// sending is given up here; one that trickles is ended by the deadline of the
// synchronization or post it serves (ZTTransferDeadline).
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
