#include "ZTTimerViewController.h"

#include "ui_ZTTimerViewController.h"

#include "ZTMainThreadObserver.h"
#include "ZTOutlet.h"
#include "ZTSearchResultWidth.h"
#include "ZTViewLocalizer.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTMenuManager.h"
#include "core/ZTProjectSearchIndex.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTFont.h"
#include "ui_elements/ZTPopUpButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTSearchFieldWithResults.h"
#include "ui_elements/ZTTableRowView.h"
#include "ui_elements/ZTTextFitter.h"
#include "ui_elements/ZTVisualEffectView.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTSequence.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTimer>

namespace {

QLabel *resultLabel(const QFont &font, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setFrameShape(QFrame::NoFrame);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Inside a list a widget would take the list's text role, not its own colour.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// One hit: the project's name above its path, each cut to the row's width.
class ZTProjectSearchResultCellView : public QWidget {
public:
    explicit ZTProjectSearchResultCellView(const ZTIntegrationProjectPtr &project)
        : m_projectNameField(
            resultLabel(ZTFont::smallSystemFont(true), QStringLiteral("_projectNameField"), this))
        , m_projectPathField(resultLabel(
              ZTFont::smallSystemFont(false), QStringLiteral("_projectPathField"), this))
        , m_nameFitter(ZTTextFitter::forFont(m_projectNameField->font()))
        , m_pathFitter(ZTTextFitter::forFont(m_projectPathField->font()))
    {
        setSelected(false);
        setProject(project);
    }

    const ZTIntegrationProjectPtr &project() const { return m_project; }
    void setProject(const ZTIntegrationProjectPtr &project)
    {
        m_project = project;
        m_name = project->shownName();
        m_path = project->shownProjectPath();
        showTexts();
    }

    void setSelected(bool selected)
    {
        const QColor text = selected ? QColor(Qt::white) : QColor(Qt::black);
        QColor path = text;
        path.setAlphaF(0.6f);
        setTextColor(m_projectNameField, text);
        setTextColor(m_projectPathField, path);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_sized = true;
        showTexts();
    }

private:
    // The texts fit the width the list gave the row; until it gives one they
    // are shown whole, not cut to a width the row never has.
    void showTexts()
    {
        const qreal room = width() - 2 * textLeft;
        if (m_sized && m_nameFitter->mayBeWiderThan(m_name, room))
            m_projectNameField->setText(m_nameFitter->fitted(m_name, room));
        else
            m_projectNameField->setText(m_name);
        // A path cuts each of its names, so a short one beside a long one stays.
        if (m_sized && m_pathFitter->mayBeWiderThan(m_path, room))
            m_projectPathField->setText(ZTTextFitter::joined(m_pathFitter->fitted(
                ZTTextFitter::pathPieces(m_path, ZTProjectPathSeparator), room)));
        else
            m_projectPathField->setText(m_path);
        layoutFields();
    }

    void layoutFields()
    {
        // The name stands 15 above the bottom, the path 3 above it.
        m_projectNameField->adjustSize();
        m_projectPathField->adjustSize();
        m_projectNameField->move(textLeft, height() - 15 - m_projectNameField->height());
        m_projectPathField->move(textLeft, height() - 3 - m_projectPathField->height());
    }

    static constexpr int textLeft = 5;

    QLabel *m_projectNameField;
    QLabel *m_projectPathField;
    std::shared_ptr<ZTTextFitter> m_nameFitter;
    std::shared_ptr<ZTTextFitter> m_pathFitter;
    ZTIntegrationProjectPtr m_project;
    QString m_name;
    QString m_path;
    bool m_sized = false;
};

// Tells its hit whether it is selected, so the texts turn white on the highlight.
class ZTProjectSearchResultRowView : public ZTTableRowView {
public:
    using ZTTableRowView::ZTTableRowView;

    void addSubview(QWidget *view) override
    {
        updateSelection(view);
        ZTTableRowView::addSubview(view);
    }

    void setSelected(bool selected) override
    {
        ZTTableRowView::setSelected(selected);
        if (numberOfColumns() > 0)
            updateSelection(ZTTableRowView::viewAtColumn(0));
    }

    QWidget *viewAtColumn(int column) const override
    {
        QWidget *view = ZTTableRowView::viewAtColumn(column);
        updateSelection(view);
        return view;
    }

private:
    void updateSelection(QWidget *view) const
    {
        if (auto *cell = dynamic_cast<ZTProjectSearchResultCellView *>(view))
            cell->setSelected(isSelected());
    }
};

ZTSearchResults resultsOf(std::vector<const ZTProjectSearchIndex::Entry *> hits)
{
    // The entries themselves, made into a result as a row is asked for and kept
    // by one owner: a first letter finds tens of thousands, and an object or a
    // project reference each costs more than the search.
    const qsizetype count = qsizetype(hits.size());
    const auto found =
        std::make_shared<const std::vector<const ZTProjectSearchIndex::Entry *>>(std::move(hits));
    return ZTSearchResults(
        count, [found, owner = ZTProjectSearchIndex::shared().entriesOwner()](qsizetype row) {
            return std::any(found->at(size_t(row)));
        });
}

// The result window's width for these hits: the widest, with room beside it.
qreal resultsWidth(
    ZTSearchResultWidth &widths, const std::vector<const ZTProjectSearchIndex::Entry *> &hits)
{
    return qMax(ZTTimerViewController::minimumResultsWidth, widths.widest(hits)) + 20;
}

ZTMenuManager::ApplicationMenuVisibility gearMenuVisibility()
{
    ZTMenuManager::ApplicationMenuVisibility visibility;
    visibility.showQuitItem = true;
    return visibility;
}

} // namespace

ZTTimerViewController::ZTTimerViewController(QWidget *parent)
    : QWidget(parent)
{
    Ui::ZTTimerViewController form;
    form.setupUi(this);
    ZTViewLocalizer::localizeView(this);
    viewDidLoad();
}

ZTTimerViewController::~ZTTimerViewController()
{
    m_observers.clear();
    if (auto *field = findChild<ZTSearchFieldWithResults *>(QStringLiteral("_searchField")))
        field->setResultsDelegate(nullptr);
}

ZTPopUpButton *ZTTimerViewController::actionPopUpButton() const
{
    return ZTOutlet::require<ZTPopUpButton>(*this, QStringLiteral("_actionPopUpButton"));
}

ZTVisualEffectView *ZTTimerViewController::backgroundView() const
{
    return ZTOutlet::require<ZTVisualEffectView>(*this, QStringLiteral("_backgroundView"));
}

ZTPopUpButton *ZTTimerViewController::gearButton() const
{
    return ZTOutlet::require<ZTPopUpButton>(*this, QStringLiteral("_gearButton"));
}

ZTPopUpButton *ZTTimerViewController::recentProjectsPopUpButton() const
{
    return ZTOutlet::require<ZTPopUpButton>(*this, QStringLiteral("_recentProjectsPopUpButton"));
}

ZTIntegrationProjectPtr ZTTimerViewController::projectOf(const std::any &result)
{
    const auto *hit = std::any_cast<const ZTProjectSearchIndex::Entry *>(&result);
    if (!hit || !*hit || !(*hit)->project)
        ZT_FATAL_ERROR(QStringLiteral("A search result is not a project"));
    return (*hit)->project;
}

ZTSearchFieldWithResults *ZTTimerViewController::searchField() const
{
    return ZTOutlet::require<ZTSearchFieldWithResults>(*this, QStringLiteral("_searchField"));
}

void ZTTimerViewController::viewDidLoad()
{
    updateActionMenu();
    updateGearMenu();
    ZTSearchFieldWithResults *field = searchField();
    field->setResultsDelegate(this);
    // Built once the launch is done, before a letter can be typed, and the
    // hits' widths estimated after it: a first letter finds nearly every leaf.
    // The result list is then shown once where nobody sees it, with every leaf,
    // so that the first letter finds its rows laid out, their views made and
    // painted: it then only takes away the rows its hits do not fill.
    ZTProjectSearchIndex::shared().updateSoon();
    QTimer::singleShot(0, this, [this] {
        std::vector<const ZTProjectSearchIndex::Entry *> leaves =
            ZTProjectSearchIndex::shared().entries();
        // A small account's first letter lays out its few rows at once: the
        // rows and views kept for it would only be held for nothing.
        if (leaves.size() < preparedResultsLeastLeaves)
            return;
        ZTSearchFieldWithResults *field = searchField();
        field->setSearchResultsWidth(resultsWidth(resultWidth(), leaves));
        field->prepareResults(resultsOf(std::move(leaves)));
    });
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    field->setPalette(palette);
    recentProjectsPopUpButton()->setPullsDown(true);
    // The pull-down is rebuilt before it opens as well, so a choice made
    // elsewhere never leaves it showing an old order.
    connect(recentProjectsPopUpButton(), &ZTPopUpButton::menuWillOpen, this,
        &ZTTimerViewController::reloadRecentProjects);

    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationCenterCurrentProjectDidChangeNotification, [this] {
            updateActionMenu();
            // Its first line names the project in use.
            updateGearMenu();
        }));
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { updateActionMenu(); }));
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationProjectTimeDidChangeNotification, [this] { reloadRecentProjects(); }));
}

void ZTTimerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    viewWillAppear();
}

void ZTTimerViewController::viewWillAppear()
{
    ZTVisualEffectView *background = backgroundView();
    background->setBlendingMode(ZTVisualEffectView::BlendingMode::behindWindow);
    background->setMaterial(ZTVisualEffectView::Material::ultraDark);
    reloadRecentProjects();
    searchField()->setFocus(Qt::OtherFocusReason);
}

void ZTTimerViewController::updateActionMenu()
{
    actionPopUpButton()->setMenuModel(ZTMenuManager::shared().actionMenu());
}

void ZTTimerViewController::updateGearMenu()
{
    ZTPopUpButton *gear = gearButton();
    QFont font = QApplication::font();
    font.setPixelSize(11);
    gear->setMenuFont(font);
    gear->setMenuModel(ZTMenuManager::shared().applicationMenu(gearMenuVisibility()));
}

void ZTTimerViewController::reloadRecentProjects()
{
    // The first item of a pull-down is its title, not a choice.
    auto menu = std::make_shared<ZTMenu>();
    menu->addItem(std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Recent Projects"))));
    menu->addItems(ZTMenuManager::shared().recentProjectsMenuItems());
    recentProjectsPopUpButton()->setMenuModel(menu);
}

void ZTTimerViewController::selectProject(const ZTMenuItem &sender)
{
    const auto *project = sender.representedObjectAs<ZTIntegrationProjectPtr>();
    if (!project || !*project)
        ZT_FATAL_ERROR(QLatin1String("The menu item \"") + sender.title()
            + QLatin1String("\" does not stand for a project"));
    ZTIntegrationCenter::shared().setCurrentProject(*project);
    reloadRecentProjects();
}

void ZTTimerViewController::makeSearchFieldFirstResponder()
{
    ZTSearchFieldWithResults *field = searchField();
    if (window() && window()->isVisible())
        field->setFocus(Qt::OtherFocusReason);
}

QString ZTTimerViewController::normalizedQuery(const QString &query)
{
    const QString separator = QStringLiteral(" \u2794 ");
    QString normalized = query;
    normalized.replace(QStringLiteral(" > "), separator);
    normalized.replace(QStringLiteral(" >"), separator);
    normalized.replace(QStringLiteral("> "), separator);
    normalized.replace(QStringLiteral(">"), separator);
    return normalized;
}

void ZTTimerViewController::searchFieldDidCancelCurrentSearch(
    ZTSearchFieldWithResults &, const QString &)
{
}

void ZTTimerViewController::searchFieldDidChangeQuery(ZTSearchFieldWithResults &field,
    const QString &query, const CompletionHandler &completionHandler)
{
    const QString normalized = normalizedQuery(query);
    ZT_LOG(QLatin1String("Searching for ") + normalized);
    std::vector<const ZTProjectSearchIndex::Entry *> hits =
        ZTProjectSearchIndex::shared().search(normalized);

    if (!hits.empty())
        field.setSearchResultsWidth(resultsWidth(resultWidth(), hits));
    completionHandler(resultsOf(std::move(hits)));
}

ZTSearchResultWidth &ZTTimerViewController::resultWidth()
{
    if (!m_resultWidth)
        m_resultWidth = std::make_unique<ZTSearchResultWidth>(
            ZTFont::smallSystemFont(true), ZTFont::smallSystemFont(false));
    return *m_resultWidth;
}

void ZTTimerViewController::searchFieldDidSelectResult(
    ZTSearchFieldWithResults &, const std::any &result)
{
    const ZTIntegrationProjectPtr project = projectOf(result);
    // The list may have stayed open while a synchronization dropped the project.
    if (!ZTProjectPopUpButton::isInProjectTree(project)) {
        ZT_LOG(QLatin1String("Not selecting ") + project->description()
            + QLatin1String(": it is no longer in its account's projects."));
        return;
    }
    ZTIntegrationCenter::shared().setCurrentProject(project);
}

QString ZTTimerViewController::searchFieldAccessibilityValueFor(
    ZTSearchFieldWithResults &, const std::any &result)
{
    return projectOf(result)->shownName();
}

qreal ZTTimerViewController::searchFieldHeightOfRowFor(ZTSearchFieldWithResults &, const std::any &)
{
    return resultRowHeight;
}

std::optional<qreal> ZTTimerViewController::searchFieldHeightOfEveryRow(ZTSearchFieldWithResults &)
{
    return resultRowHeight;
}

ZTTableRowView *ZTTimerViewController::searchFieldRowViewFor(
    ZTSearchFieldWithResults &, QAbstractItemView &, const std::any &)
{
    return new ZTProjectSearchResultRowView;
}

QWidget *ZTTimerViewController::searchFieldViewForColumn(
    ZTSearchFieldWithResults &, QAbstractItemView &, int, const std::any &result)
{
    return new ZTProjectSearchResultCellView(projectOf(result));
}

bool ZTTimerViewController::searchFieldUpdateViewForColumn(
    ZTSearchFieldWithResults &, QWidget &view, int, const std::any &result)
{
    auto *cell = dynamic_cast<ZTProjectSearchResultCellView *>(&view);
    if (!cell)
        return false;
    cell->setProject(projectOf(result));
    return true;
}
