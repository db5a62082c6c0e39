#pragma once

#include "core/integrations/ZTIntegration.h"

#include <QImage>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;

// An account of a service that exists only in the UI tests; it records what it
// was asked to post.
class ZTUITestIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTUITestIntegration, "com.quorvane.vek.test.ui", "UI Test Service")

public:
    ZTUITestIntegration() = default;
    explicit ZTUITestIntegration(const QVariantMap &) { }

    ZTAuthenticationType authenticationType() const override { return ZTAuthenticationType::none; }
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override { return {}; }
    void postTime(ZTIntegrationProject &project) override;

    // "<projectID> <seconds> <last time entry text>" per post.
    QStringList posted;
};

// Adds an account to the integration center with the projects of the paths, a
// level per "/": {"Website/Design", "Website/Build", "Support"}.
std::shared_ptr<ZTUITestIntegration> ZTAddTestAccount(
    const QString &name, const QStringList &paths);
// The same for an account the test made, of a service derived from the test one.
void ZTAddTestAccount(const std::shared_ptr<ZTUITestIntegration> &integration, const QString &name,
    const QStringList &paths);
// A next launch: the process's objects are gone, only the stored files remain.
void ZTRelaunch();
// Adds a local project.
ZTIntegrationProjectPtr ZTAddLocalProject(const QString &name);
// The node at the path of names under the account, or null.
ZTIntegrationProjectPtr ZTProjectAt(const ZTIntegrationPtr &integration, const QString &path);

// The action reached through submenus by the names of projects or titles: a
// project item's title is its name followed by its time or its number of children.
QAction *ZTActionAt(QMenu *menu, const QStringList &names);
// The texts of a menu's actions, "---" for a separator.
QStringList ZTActionTexts(QMenu *menu);

// Key presses sent to the widget: the characters of the text, or one key.
void ZTTypeText(QWidget &widget, const QString &text);
void ZTPressKey(QWidget &widget, int key);

// The widget's own drawing, on a transparent ground.
QImage ZTDrawnImage(QWidget &widget);
