#pragma once

#include "ztcore/ZTIdleTimeSource.h"

#include <memory>

struct _XDisplay;

// Idle seconds from the X server's screen-saver extension, on the application's
// own X connection.
class ZTX11IdleTimeSource : public ZTIdleTimeSource {
public:
    // None unless the application runs on a real X server (not XWayland) that
    // has the extension.
    static std::unique_ptr<ZTX11IdleTimeSource> create();
    ~ZTX11IdleTimeSource() override;

    std::optional<double> secondsSinceLastInput() override;
    QString name() const override { return QStringLiteral("XScreenSaver"); }

private:
    explicit ZTX11IdleTimeSource(_XDisplay *display);

    _XDisplay *m_display = nullptr;
};
