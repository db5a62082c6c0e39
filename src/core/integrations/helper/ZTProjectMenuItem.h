/*
 * Ties a menu item to a project and its account through weak references, so a menu left open keeps
 * neither alive.
 */
#pragma once

#include "ztcore/ZTMenuItem.h"

#include <memory>

class ZTIntegration;
class ZTIntegrationProject;

// A menu item that stands for one project of one account.
class ZTProjectMenuItem : public ZTMenuItem {
public:
    ZTProjectMenuItem(const QString &title, const QString &action,
        const std::shared_ptr<ZTIntegration> &integration,
        const std::shared_ptr<ZTIntegrationProject> &project)
        : ZTMenuItem(title, action, QString())
        , m_integration(integration)
        , m_project(project)
    {
    }

    // Null once the account is gone, so check it; keep the returned pointer for as long as the
    // account is used.
    std::shared_ptr<ZTIntegration> integration() const { return m_integration.lock(); }
    std::shared_ptr<ZTIntegrationProject> project() const { return m_project.lock(); }

private:
    std::weak_ptr<ZTIntegration> m_integration;
    std::weak_ptr<ZTIntegrationProject> m_project;
};
