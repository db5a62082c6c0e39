#include "ZTSearchFieldWithResults.h"

#include "ZTBorderlessWindow.h"
#include "ZTTableRowView.h"
#include "ZTTextFitter.h"

#include "ztcore/platform/ZTX11Display.h"

#include <QAbstractListModel>
#include <QAction>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <map>
#include <utility>
#include <vector>

namespace {

// The list's scroll bar, flat in solid colours. The style paints its groove
// and handle as gradients, blended a line at a time, and a bar as tall as the
// list hands those lines to the GUI thread pool: thread switches at every
// paint, the first letter's among them.
class FlatScrollBar : public QScrollBar {
public:
    explicit FlatScrollBar(QWidget *parent)
        : QScrollBar(Qt::Vertical, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        // Where the style puts them, so that a click lands on what it sees.
        const auto place = [&](QStyle::SubControl control) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
        };
        painter.fillRect(place(QStyle::SC_ScrollBarSlider).adjusted(2, 0, -2, 0),
            palette().color(isSliderDown() ? QPalette::Dark : QPalette::Mid));
        for (const auto &[control, arrow] :
            {std::pair {QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp},
                std::pair {QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown}}) {
            QStyleOption arrowOption = option;
            arrowOption.rect = place(control);
            if (!arrowOption.rect.isEmpty())
                style()->drawPrimitive(arrow, &arrowOption, &painter, this);
        }
    }
};

} // namespace

// The results as a list model. Rows show through their row views; the model
// gives each row its height and what assistive technology reads.
class ZTSearchFieldWithResults::ResultsModel : public QAbstractListModel {
public:
    explicit ResultsModel(ZTSearchFieldWithResults &field)
        : QAbstractListModel(&field)
        , m_field(field)
    {
    }

    // Whether the rows were made anew. Rows of the same size as before are
    // kept, with what the list made for them, and only those past the end of
    // the shorter list are added or taken away: a letter typed into a query
    // that finds thousands then lays out and paints only what changed.
    bool setResults(const ZTSearchResults &results, std::vector<int> heights, int width)
    {
        const int before = int(m_results.size());
        const int after = int(results.size());
        if (before == 0 || after == 0 || heights != m_heights) {
            beginResetModel();
            m_results = results;
            m_heights = std::move(heights);
            m_width = width;
            endResetModel();
            return true;
        }
        // A wider or narrower list lays its rows out again but keeps their views.
        if (width != m_width) {
            Q_EMIT layoutAboutToBeChanged();
            m_width = width;
            Q_EMIT layoutChanged();
        }
        if (after < before) {
            beginRemoveRows({}, after, before - 1);
            m_results = results;
            endRemoveRows();
        } else if (after > before) {
            beginInsertRows({}, before, after - 1);
            m_results = results;
            endInsertRows();
        } else {
            m_results = results;
        }
        return false;
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_results.size());
    }

    // The list asks for the index of every row as it lays them out: tens of
    // thousands, each checked here without two more virtual calls.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || column != 0 || row < 0 || row >= m_results.size())
            return {};
        return createIndex(row, column);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_results.size())
            return {};
        switch (role) {
        case Qt::SizeHintRole:
            return QSize(m_width,
                m_heights.size() == 1 ? m_heights.front() : m_heights.at(size_t(index.row())));
        case Qt::AccessibleTextRole:
            if (auto *delegate = m_field.resultsDelegate())
                return delegate->searchFieldAccessibilityValueFor(
                    m_field, m_results.at(index.row()));
            return {};
        default:
            return {};
        }
    }

    std::any resultAt(int row) const { return m_results.at(row); }

private:
    ZTSearchFieldWithResults &m_field;
    ZTSearchResults m_results;
    // One for all rows when they are alike.
    std::vector<int> m_heights;
    int m_width = 0;
};

// The list under the field. It makes the row views of the rows in sight as
// they scroll in, and keeps their selection state.
class ZTSearchFieldWithResults::ResultsView : public QListView {
public:
    ResultsView(ZTSearchFieldWithResults &field, QWidget *parent)
        : QListView(parent)
        , m_field(field)
    {
        setEditTriggers(NoEditTriggers);
        setSelectionMode(SingleSelection);
        setVerticalScrollMode(ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBar(new FlatScrollBar(this));
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setFrameShape(QFrame::NoFrame);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { makeVisibleRowViews(); });
        connect(this, &QListView::entered, this,
            [this](const QModelIndex &index) { setCurrentIndex(index); });
        connect(this, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_field.chooseRow(index.row()); });
    }

    void setResultsModel(ResultsModel *model)
    {
        setModel(model);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_rowViews.clear(); });
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                markSelected(previous, false);
                markSelected(current, true);
            });
    }

    // Lays the rows out if the model changed since: once, however often
    // their places are asked for after.
    void layOutRows() { executeDelayedItemsLayout(); }

    void makeVisibleRowViews()
    {
        auto *results = static_cast<ResultsModel *>(model());
        auto *delegate = m_field.resultsDelegate();
        if (!results || !delegate || results->rowCount() == 0)
            return;
        // The rows in sight are found first: each row view set lays out the
        // whole list again before the next row's place can be asked.
        const QRect visible = viewport()->rect();
        std::vector<QModelIndex> inSight;
        for (QModelIndex index = indexAt(visible.topLeft());
             index.isValid() && visualRect(index).top() <= visible.bottom();
             index = results->index(index.row() + 1)) {
            inSight.push_back(index);
            if (index.row() + 1 >= results->rowCount())
                break;
        }
        bool made = false;
        for (const QModelIndex &index : inSight) {
            if (indexWidget(index))
                continue;
            made = true;
            const std::any result = results->resultAt(index.row());
            ZTTableRowView *row = delegate->searchFieldRowViewFor(m_field, *this, result);
            if (QWidget *cell = delegate->searchFieldViewForColumn(m_field, *this, 0, result))
                row->addSubview(cell);
            // Clicks and hovering belong to the list.
            row->setAttribute(Qt::WA_TransparentForMouseEvents);
            for (QWidget *child : row->findChildren<QWidget *>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->setSelected(index == currentIndex());
            setIndexWidget(index, row);
            m_rowViews[index.row()] = row;
        }
        // A row view set schedules a layout of every row for its geometry, which
        // the model's size hints fix whatever the view: the rows were laid out
        // when their places were asked above, and the views are only placed.
        if (made)
            QAbstractItemView::doItemsLayout();
    }

    // Shows the rows' new results in the row views made for the old ones, as
    // far as the delegate can; the others go, to be made again in sight.
    void updateRowViews()
    {
        auto *results = static_cast<ResultsModel *>(model());
        auto *delegate = m_field.resultsDelegate();
        for (auto made = m_rowViews.begin(); made != m_rowViews.end();) {
            const int row = made->first;
            ZTTableRowView *view = made->second;
            QWidget *cell = view ? view->viewAtColumn(0) : nullptr;
            if (view && row < results->rowCount() && cell && delegate
                && delegate->searchFieldUpdateViewForColumn(
                    m_field, *cell, 0, results->resultAt(row))) {
                ++made;
                continue;
            }
            if (view && row < results->rowCount())
                setIndexWidget(results->index(row), nullptr);
            made = m_rowViews.erase(made);
        }
    }

    ZTTableRowView *rowViewAt(int row) const
    {
        return qobject_cast<ZTTableRowView *>(indexWidget(model()->index(row, 0)));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        makeVisibleRowViews();
    }

private:
    // The row views made, by row.
    std::map<int, QPointer<ZTTableRowView>> m_rowViews;

    void markSelected(const QModelIndex &index, bool selected)
    {
        if (!index.isValid())
            return;
        if (auto *row = qobject_cast<ZTTableRowView *>(indexWidget(index)))
            row->setSelected(selected);
    }

    ZTSearchFieldWithResults &m_field;
};

namespace {

// Rows draw themselves through their views; the list only draws the selection.
class SelectionOnlyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem selectionOnly = option;
        initStyleOption(&selectionOnly, index);
        selectionOnly.text.clear();
        selectionOnly.features &= ~QStyleOptionViewItem::HasDisplay;
        QStyledItemDelegate::paint(painter, selectionOnly, QModelIndex());
    }
};

} // namespace

ZTSearchFieldWithResults::ZTSearchFieldWithResults(QWidget *parent)
    : QLineEdit(parent)
{
    // A clear button that comes and goes with the text at once: the line
    // edit's own fades in over ten frames, each painting the field again,
    // which cost the first letter more than its search.
    m_clearAction =
        addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), TrailingPosition);
    m_clearAction->setObjectName(QStringLiteral("clearSearchAction"));
    m_clearAction->setVisible(false);
    connect(m_clearAction, &QAction::triggered, this, [this] {
        clear();
        search();
    });
    connect(this, &QLineEdit::textChanged, m_clearAction,
        [this](const QString &text) { m_clearAction->setVisible(!text.isEmpty()); });
    connect(this, &QLineEdit::textEdited, this, &ZTSearchFieldWithResults::search);
}

ZTSearchFieldWithResults::~ZTSearchFieldWithResults()
{
    // The results window is a window of its own: it goes with the field.
    delete m_resultsWindow;
}

void ZTSearchFieldWithResults::setResultsDelegate(ZTSearchFieldWithResultsDelegate *delegate)
{
    m_delegate = delegate;
    if (!delegate)
        hideResults();
}

void ZTSearchFieldWithResults::setSearchResultsWidth(qreal width)
{
    m_searchResultsWidth = width;
}

void ZTSearchFieldWithResults::ensureResultsWindow()
{
    if (m_resultsWindow)
        return;
    // Not a child of the field: it keeps its own look whatever style sheet the
    // field's window applies, and the field deletes it.
    m_resultsWindow = new ZTBorderlessWindow(nullptr, Qt::ToolTip);
    m_resultsWindow->setTakesKeyboardFocus(false);
    m_resultsWindow->setObjectName(QStringLiteral("searchResultsWindow"));
    auto *layout = new QVBoxLayout(m_resultsWindow);
    layout->setContentsMargins(1, 1, 1, 1);
    m_resultsView = new ResultsView(*this, m_resultsWindow);
    // As short as one row: a scroll area's least height would leave white
    // below a single hit.
    m_resultsView->setMinimumHeight(1);
    m_resultsView->setItemDelegate(new SelectionOnlyDelegate(m_resultsView));
    m_model = new ResultsModel(*this);
    m_resultsView->setResultsModel(m_model);
    layout->addWidget(m_resultsView);
}

QListView *ZTSearchFieldWithResults::resultsView() const
{
    return m_resultsView;
}

QWidget *ZTSearchFieldWithResults::resultsWindow() const
{
    return m_resultsWindow;
}

bool ZTSearchFieldWithResults::isShowingResults() const
{
    return m_resultsWindow && m_resultsWindow->isVisible();
}

void ZTSearchFieldWithResults::search()
{
    const QString query = text();
    const quint64 generation = ++m_queryGeneration;
    if (query.isEmpty() || !m_delegate) {
        setResults({});
        return;
    }
    QPointer<ZTSearchFieldWithResults> self(this);
    m_delegate->searchFieldDidChangeQuery(
        *this, query, [self, generation](const ZTSearchResults &results) {
            // Results of a query the user has typed past are of no use.
            if (self && self->m_queryGeneration == generation)
                self->setResults(results);
        });
}

void ZTSearchFieldWithResults::setResults(const ZTSearchResults &results)
{
    m_results = results;
    if (results.isEmpty()) {
        hideResults();
        if (m_model)
            m_model->setResults({}, {}, 0);
        return;
    }
    showResults();
}

void ZTSearchFieldWithResults::showResults()
{
    ensureResultsWindow();
    // One height while every row has it, else one a row: a list of many
    // thousand alike rows then needs no array of them.
    std::vector<int> heights;
    int visibleHeight = 0;
    const qsizetype count = m_results.size();
    const std::optional<qreal> everyRow =
        m_delegate ? m_delegate->searchFieldHeightOfEveryRow(*this) : std::nullopt;
    if (everyRow) {
        heights.push_back(qMax(1, qRound(*everyRow)));
        visibleHeight = heights.front() * int(qMin<qsizetype>(count, maximumVisibleRows));
    }
    for (qsizetype row = 0; row < count && !everyRow; ++row) {
        const std::any result = m_results.at(row);
        const int height =
            qMax(1, qRound(m_delegate ? m_delegate->searchFieldHeightOfRowFor(*this, result) : 20));
        if (row < maximumVisibleRows)
            visibleHeight += height;
        if (heights.size() == 1 && height == heights.front())
            continue;
        if (heights.size() == 1) {
            heights.reserve(size_t(count));
            heights.resize(size_t(row), heights.front());
        }
        heights.push_back(height);
    }
    const bool uniform = heights.size() <= 1;
    const int margins = 2;
    int width = qMax(this->width(), qRound(m_searchResultsWidth));
    // Below the field, or above it when the screen ends too soon below and
    // leaves more room above; the list scrolls for what does not fit.
    const int fieldTop = mapToGlobal(QPoint(0, 0)).y();
    QPoint at = mapToGlobal(QPoint(0, height()));
    int listHeight = visibleHeight;
    if (const QScreen *screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // Never wider than the screen, and moved in from its right edge: the
        // rows cut their texts to the width they get.
        const int margin = ZTTextFitter::screenMargin;
        width = qMax(1, qMin(width, available.width() - 2 * margin));
        at.setX(
            qMax(available.left() + margin, qMin(at.x(), available.right() + 1 - margin - width)));
        const int below = available.bottom() + 1 - at.y() - margins;
        const int above = fieldTop - available.top() - margins;
        if (listHeight > below && above > below) {
            listHeight = qMin(listHeight, above);
            at.setY(fieldTop - listHeight - margins);
        } else {
            listHeight = qMin(listHeight, qMax(below, 1));
        }
    }
    m_resultsWindow->setGeometry(QRect(at, QSize(width, listHeight + margins)));
    m_resultsView->setUniformItemSizes(uniform);
    const int scrollBar = int(m_results.size()) > maximumVisibleRows || listHeight < visibleHeight
        ? m_resultsView->verticalScrollBar()->sizeHint().width()
        : 0;
    if (!m_model->setResults(m_results, std::move(heights), width - margins - scrollBar))
        m_resultsView->updateRowViews();
    m_resultsWindow->show();
    if (QWindow *handle = m_resultsWindow->windowHandle())
        handle->setTransientParent(window()->windowHandle());
    // Laid out before the current row is set: a shown list would otherwise lay
    // every row out for the selection's rectangle, and again after.
    m_resultsView->layOutRows();
    m_resultsView->setCurrentIndex(m_model->index(0));
    m_resultsView->makeVisibleRowViews();
}

void ZTSearchFieldWithResults::prepareResults(const ZTSearchResults &sample)
{
    if (sample.isEmpty() || !m_delegate || isShowingResults() || !m_results.isEmpty())
        return;
    ensureResultsWindow();
    // Shown and painted where nobody sees it: the window is never mapped.
    m_resultsWindow->setAttribute(Qt::WA_DontShowOnScreen);
    m_results = sample;
    showResults();
    m_resultsWindow->repaint();
    m_resultsWindow->hide();
    m_resultsWindow->setAttribute(Qt::WA_DontShowOnScreen, false);
    // The list keeps the rows and their views for the first letter's hits.
    m_results.clear();
}

void ZTSearchFieldWithResults::hideResults()
{
    if (m_resultsWindow)
        m_resultsWindow->hide();
}

int ZTSearchFieldWithResults::selectedRow() const
{
    if (!isShowingResults())
        return -1;
    const QModelIndex current = m_resultsView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ZTSearchFieldWithResults::selectRow(int row)
{
    if (!isShowingResults() || row < 0 || row >= m_results.size())
        return;
    const QModelIndex index = m_model->index(row);
    m_resultsView->setCurrentIndex(index);
    m_resultsView->scrollTo(index);
    m_resultsView->makeVisibleRowViews();
}

void ZTSearchFieldWithResults::chooseSelectedResult()
{
    chooseRow(selectedRow());
}

void ZTSearchFieldWithResults::chooseRow(int row)
{
    if (row < 0 || row >= m_results.size())
        return;
    // Kept over the call: the result may point into what the results own.
    const ZTSearchResults results = m_results;
    const std::any result = results.at(row);
    hideResults();
    clear();
    m_results.clear();
    if (m_delegate)
        m_delegate->searchFieldDidSelectResult(*this, result);
}

void ZTSearchFieldWithResults::cancelSearch()
{
    const QString query = text();
    ++m_queryGeneration;
    hideResults();
    clear();
    m_results.clear();
    if (m_delegate)
        m_delegate->searchFieldDidCancelCurrentSearch(*this, query);
}

void ZTSearchFieldWithResults::keyPressEvent(QKeyEvent *event)
{
    const bool showing = isShowingResults();
    switch (event->key()) {
    case Qt::Key_Down:
        if (showing) {
            selectRow(qMin(selectedRow() + 1, int(m_results.size()) - 1));
            return;
        }
        if (!m_results.isEmpty() || !text().isEmpty()) {
            search();
            return;
        }
        break;
    case Qt::Key_Up:
        if (showing) {
            selectRow(qMax(selectedRow() - 1, 0));
            return;
        }
        break;
    case Qt::Key_PageDown:
        if (showing) {
            selectRow(qMin(selectedRow() + maximumVisibleRows, int(m_results.size()) - 1));
            return;
        }
        break;
    case Qt::Key_PageUp:
        if (showing) {
            selectRow(qMax(selectedRow() - maximumVisibleRows, 0));
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (showing) {
            chooseSelectedResult();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (showing || !text().isEmpty()) {
            cancelSearch();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void ZTSearchFieldWithResults::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    preloadKeyCompositionSoon();
}

void ZTSearchFieldWithResults::preloadKeyCompositionSoon()
{
    // The input context is the application's: one table for every field.
    static bool preloaded = false;
    if (preloaded)
        return;
    QTimer::singleShot(0, this, [this] {
        // The context reads its table only for a key that reaches a control
        // taking text in the active window.
        QWindow *handle = window()->windowHandle();
        if (preloaded || !hasFocus() || !isActiveWindow() || !handle)
            return;
        preloaded = true;
        ZTX11Display::preloadKeyComposition(handle->winId());
    });
}

void ZTSearchFieldWithResults::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A click into the list does not take the focus, so the field only loses it
    // to another control or window.
    hideResults();
}

void ZTSearchFieldWithResults::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    prepareResultsWindowSoon();
}

void ZTSearchFieldWithResults::prepareResultsWindowSoon()
{
    if (m_resultsWindow || m_preparingResultsWindow)
        return;
    m_preparingResultsWindow = true;
    // Making the window, its native window (which takes the application's
    // icons to the display) and its style cost more than the search the
    // first letter runs: they are done while nobody waits.
    QTimer::singleShot(0, this, [this] {
        m_preparingResultsWindow = false;
        ensureResultsWindow();
        m_resultsWindow->ensurePolished();
        m_resultsView->ensurePolished();
        m_resultsWindow->winId();
    });
}

void ZTSearchFieldWithResults::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    hideResults();
}
