#pragma once

// Installs the Linux back ends of the framework services (keychain, desktop
// notifications, ...) for a running application. Tests do not call it and keep
// the in-process stand-ins.
namespace ZTPlatform {

void install();

} // namespace ZTPlatform
