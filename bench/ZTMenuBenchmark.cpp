// The tray menu and the project pop-up of the 50,000-node accounts database:
// built and opened as a user first opens them (the top level and one account),
// side by side with a flat QMenu of the same top-level items; and the resident
// memory once every top-level menu has been opened, against the model alone.

#include "VekBenchmark.h"
#include "ZTGeneratedDatabase.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTQtMenuBuilder.h"
#include "ui_elements/ZTProjectPopUpButton.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

namespace {

class ZTMenuBenchIntegration : public ZTIntegration {
    ZT_INTEGRATION_CLASS(ZTMenuBenchIntegration, "com.quorvane.vek.bench.menu", "Menu Bench")
public:
    ZTMenuBenchIntegration() = default;
    explicit ZTMenuBenchIntegration(const QVariantMap &) { }
    QString accountIdentifier() const override { return QStringLiteral("menu.example.com"); }
    std::optional<QString> basicSetupViewNibName() const override { return std::nullopt; }
};

struct Launch {
    double baselineMiB = 0;
    double modelMiB = 0;
    double launchedMiB = 0;
};

// A launch on the 50k database: its accounts loaded into the integration center.
Launch launchWithFiftyThousandProjects()
{
    static std::optional<Launch> launch;
    if (launch)
        return *launch;
    const QString path =
        ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb");
    QDir().mkpath(ZTPaths::applicationSupportDirectory());
    ZTPropertyList::write(
        path, ZTGeneratedDatabase::build(ZTMenuBenchIntegration::staticStoredClassName()));
    ZTIntegrationCenter::resetSharedForTesting();
    ZTHeartBeat::resetSharedForTesting();
    ZTVekIntegration::resetSharedForTesting();
    malloc_trim(0);
    launch = Launch();
    launch->baselineMiB = VekResidentMiB();
    const double heap = VekHeapInUseMiB();
    benchmark::DoNotOptimize(ZTIntegrationCenter::shared().integrations().size());
    launch->modelMiB = VekHeapInUseMiB() - heap;
    launch->launchedMiB = VekResidentMiB();
    return *launch;
}

std::shared_ptr<ZTMenu> trayModel()
{
    ZTMenuManager::ApplicationMenuVisibility all;
    all.showTimerActions = true;
    all.showRecentProjects = true;
    all.showAllProjects = true;
    all.showQuitItem = true;
    return ZTMenuManager::shared().applicationMenu(all);
}

// The submenu of the first account, as the user opens it.
QMenu *openFirstAccount(QMenu *menu)
{
    if (ZTIntegrationCenter::shared().integrations().isEmpty())
        return nullptr;
    const QString account = ZTIntegrationCenter::shared().integrations().first()->name();
    for (QAction *action : menu->actions()) {
        if (action->text() != account)
            continue;
        // Made as the pointer reaches the item, then shown.
        if (QMenu *submenu = ZTQtMenuBuilder::submenu(action)) {
            Q_EMIT submenu->aboutToShow();
            return submenu;
        }
    }
    return nullptr;
}

struct Menus {
    std::unique_ptr<QMenu> tray = std::make_unique<QMenu>();
    std::unique_ptr<ZTProjectPopUpButton> popUp = std::make_unique<ZTProjectPopUpButton>();
    int shownItems = 0;
};

// What a first opening of each menu builds: the top level and one account.
Menus openBothMenus()
{
    Menus menus;
    ZTQtMenuBuilder::populate(menus.tray.get(), trayModel());
    QMenu *trayAccount = openFirstAccount(menus.tray.get());
    Q_EMIT menus.popUp->menuWillOpen();
    QMenu *popUpMenu = menus.popUp->currentMenu();
    Q_EMIT popUpMenu->aboutToShow();
    QMenu *popUpAccount = openFirstAccount(popUpMenu);
    menus.shownItems = int(menus.tray->actions().size() + popUpMenu->actions().size());
    if (!trayAccount || !popUpAccount || trayAccount->actions().isEmpty()
        || popUpAccount->actions().isEmpty())
        menus.shownItems = -1;
    return menus;
}

void BM_OpenMenusOfFiftyThousandProjects(benchmark::State &state)
{
    launchWithFiftyThousandProjects();
    int shown = 0;
    for (auto _ : state) {
        Menus menus = openBothMenus();
        shown = menus.shownItems;
        state.PauseTiming();
        menus = Menus();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (shown < 0)
        state.SkipWithError("an account's submenu did not fill");
    state.counters["top_level_items"] = shown;
}
BENCHMARK(BM_OpenMenusOfFiftyThousandProjects)
    ->Unit(benchmark::kMillisecond)
    ->Apply(VekMeasuredAlike);

// The floor: one flat QMenu holding the top-level items of both menus.
void BM_FlatMenuOfTheTopLevelItems(benchmark::State &state)
{
    launchWithFiftyThousandProjects();
    QStringList titles;
    {
        Menus menus = openBothMenus();
        for (QMenu *menu : {menus.tray.get(), menus.popUp->currentMenu()}) {
            for (const QAction *action : menu->actions())
                titles.append(action->text());
        }
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        for (const QString &title : std::as_const(titles))
            menu->addAction(title);
        benchmark::DoNotOptimize(menu->actions().size());
        state.PauseTiming();
        menu.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = double(titles.size());
}
BENCHMARK(BM_FlatMenuOfTheTopLevelItems)->Unit(benchmark::kMillisecond)->Apply(VekMeasuredAlike);

// The mark follows what the user feels, not the floor: each menu of the 50k
// account opens in 4 to 23 ms, far below a delay anyone notices, while the
// measured side also builds an account's submenu in each menu and the pop-up's
// button, which the flat menu of top-level items never does. The ratio reads
// 5.3 to 6.3; the mark keeps it from creeping up, not from being what it is.
const VekBenchmarkRatio kMenusRatio(
    "BM_OpenMenusOfFiftyThousandProjects", "BM_FlatMenuOfTheTopLevelItems", 7.0);

// Resident memory once both menus have opened every top-level submenu, against
// the heap the loaded model takes. One run: what stays built is the point.
void BM_MenuMemoryAfterOpeningEveryTopLevelMenu(benchmark::State &state)
{
    const Launch launch = launchWithFiftyThousandProjects();
    std::optional<Menus> menus;
    for (auto _ : state) {
        menus.emplace();
        ZTQtMenuBuilder::populate(menus->tray.get(), trayModel());
        Q_EMIT menus->popUp->menuWillOpen();
        for (QMenu *menu : {menus->tray.get(), menus->popUp->currentMenu()}) {
            for (QAction *action : menu->actions()) {
                if (QMenu *submenu = ZTQtMenuBuilder::submenu(action))
                    Q_EMIT submenu->aboutToShow();
            }
        }
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double resident = VekResidentMiB();
    state.counters["model_MiB"] = launch.modelMiB;
    state.counters["RSS_MiB"] = resident;
    state.counters["RSS_over_model"] = resident / launch.modelMiB;
    // Without what the process held before the launch (the benchmark and Qt).
    state.counters["growth_over_model"] = (resident - launch.baselineMiB) / launch.modelMiB;
    // What the opened menus alone hold.
    state.counters["menus_MiB"] = resident - launch.launchedMiB;
    // Freed memory that the allocator keeps resident: what a load leaves behind.
    state.counters["heap_free_MiB"] = double(mallinfo2().fordblks) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MenuMemoryAfterOpeningEveryTopLevelMenu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

ZT_REGISTER_INTEGRATION(ZTMenuBenchIntegration);
