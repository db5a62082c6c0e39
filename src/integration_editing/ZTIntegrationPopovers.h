#pragma once

#include "core/integrations/ZTIntegration.h"
#include "ui_elements/ZTPopover.h"

#include <QObject>
#include <QPointer>

class QWidget;

// The one popover the account setup uses: add account, edit account and the
// local projects, at most one of them open at a time, each hanging from the
// button given.
class ZTIntegrationPopovers : public QObject {
    Q_OBJECT

public:
    explicit ZTIntegrationPopovers(QObject *parent = nullptr);
    ~ZTIntegrationPopovers() override;

    ZTPopover *popover() const { return m_popover; }
    bool isShown() const;

    // Opens the add-account popover, or closes it when it is open.
    void addIntegration(QWidget *anchor);
    // False while the popover is open for something else.
    bool editIntegration(const ZTIntegrationPtr &integration, QWidget *anchor);
    // False while the popover is open for something else.
    bool manageVekProjects(QWidget *anchor);
    // The program quits: what the open popover holds is given up, as Escape
    // gives it up, so the quit's save keeps what was stored (a half-typed
    // password never replaces the working one).
    void giveUpForQuit();

private:
    void showContent(
        QWidget *content, QWidget *anchor, ZTPopover::Edge edge = ZTPopover::Edge::below);

    QPointer<ZTPopover> m_popover;
};
