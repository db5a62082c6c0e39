/*
 * Drives a search field with a pop-up result list through typed keys, with a small word list
 * playing the field's delegate. A typed letter reaches the delegate as a query; the completion
 * handler gives the results back, and the field then asks the delegate for row heights, row views
 * and column views. Return hands the chosen result to the delegate, and Escape reports the search
 * as cancelled. The delegate's counters and recorded strings show which calls were made, while its
 * switches change how it answers, so a test sets them before the typing they are meant for.
 */
#include "ui_elements/ZTSearchFieldWithResults.h"
#include "ui/ZTUITestSupport.h"
#include "ui_elements/ZTTableRowView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <numeric>

namespace {
namespace ZTSearchFieldWithResultsTestFile {

namespace {

// Results are the words that contain the query; it records what the field told it.
class WordsDelegate : public ZTSearchFieldWithResultsDelegate {
public:
    QStringList words;
    QStringList queries;
    QStringList selected;
    QStringList cancelled;
    bool answerLater = false;
    // Filled in place of answering while answerLater is set; the test calls the handlers itself,
    // in whatever order it wants to try.
    QList<std::pair<QString, CompletionHandler>> pending;
    int rowViewsMade = 0;

    // With pointers, each result points into a copy of the words that only the
    // results own.
    bool pointers = false;
    // Rows of these words are 40 high, the others 24.
    QStringList tallWords;

    // Without pointers each result holds its own string. With them a result is only the address of
    // a string, which stays good just as long as the word list it points into, so the results have
    // to carry that list along.
    ZTSearchResults resultsFor(const QString &query) const
    {
        ZTSearchResults results;
        // A copy of the words for each call: a test may replace words afterwards without touching
        // the strings that earlier results point to.
        const auto owned = std::make_shared<const QStringList>(words);
        auto found = std::make_shared<std::vector<const QString *>>();
        for (const QString &word : *owned) {
            if (!word.contains(query))
                continue;
            if (pointers)
                found->push_back(&word);
            else
                results.append(word);
        }
        if (!pointers)
            return results;
        // The row function captures both lists: found holds the addresses and owned the strings
        // behind them. Capturing found alone would free the strings on return and leave each
        // address dangling.
        return ZTSearchResults(qsizetype(found->size()),
            [owned, found](qsizetype row) { return std::any(found->at(size_t(row))); });
    }

    static QString wordOf(const std::any &result)
    {
        // The pointer form of any_cast gives null on another type instead of throwing, which lets
        // one function read both kinds of result. A result of a third type would throw at the last
        // line.
        if (const auto *word = std::any_cast<const QString *>(&result))
            return **word;
        return std::any_cast<QString>(result);
    }

    void searchFieldDidCancelCurrentSearch(
        ZTSearchFieldWithResults &, const QString &query) override
    {
        cancelled.append(query);
    }
    void searchFieldDidChangeQuery(ZTSearchFieldWithResults &, const QString &query,
        const CompletionHandler &completionHandler) override
    {
        // Recorded before answering, so queries holds a query even when its answer is held back.
        // Without answerLater the handler runs inside this call, and a test can check the results
        // right after typing.
        queries.append(query);
        if (answerLater)
            pending.append({query, completionHandler});
        else
            completionHandler(resultsFor(query));
    }
    void searchFieldDidSelectResult(ZTSearchFieldWithResults &, const std::any &result) override
    {
        selected.append(wordOf(result));
    }
    QString searchFieldAccessibilityValueFor(
        ZTSearchFieldWithResults &, const std::any &result) override
    {
        return wordOf(result);
    }
    qreal searchFieldHeightOfRowFor(ZTSearchFieldWithResults &, const std::any &result) override
    {
        ++heightsAsked;
        return tallWords.contains(wordOf(result)) ? 40 : 24;
    }
    // Given, the height of every row without asking row by row.
    std::optional<qreal> everyRow;
    int heightsAsked = 0;
    std::optional<qreal> searchFieldHeightOfEveryRow(ZTSearchFieldWithResults &) override
    {
        return everyRow;
    }
    ZTTableRowView *searchFieldRowViewFor(
        ZTSearchFieldWithResults &, QAbstractItemView &, const std::any &) override
    {
        ++rowViewsMade;
        return new ZTTableRowView;
    }
    QWidget *searchFieldViewForColumn(
        ZTSearchFieldWithResults &, QAbstractItemView &, int, const std::any &result) override
    {
        return new QLabel(wordOf(result));
    }
    // With updates, a row view made for one word shows another.
    bool updatesViews = false;
    // True means the view now shows the new result and can be kept. False, while updatesViews is
    // off or the view is no label, leaves the view as it was.
    bool searchFieldUpdateViewForColumn(
        ZTSearchFieldWithResults &, QWidget &view, int, const std::any &result) override
    {
        auto *label = qobject_cast<QLabel *>(&view);
        if (!updatesViews || !label)
            return false;
        label->setText(wordOf(result));
        return true;
    }
};

struct SearchField : ::testing::Test {
    QWidget window;
    ZTSearchFieldWithResults *field = new ZTSearchFieldWithResults(&window);
    WordsDelegate delegate;

    SearchField()
    {
        // "al" and "alp" match alpha, alps and alpine, in this order; "be" and "alps" match one
        // word each; "a" matches all four because beta ends in it.
        delegate.words = {QStringLiteral("alpha"), QStringLiteral("alps"), QStringLiteral("beta"),
            QStringLiteral("alpine")};
        field->setResultsDelegate(&delegate);
        field->setGeometry(0, 0, 150, 24);
        window.resize(200, 50);
        window.show();
    }
};

} // namespace

TEST_F(SearchField, TypingAsksForEveryQueryAndShowsTheResults)
{
    ZTTypeText(*field, QStringLiteral("alp"));
    EXPECT_EQ(delegate.queries,
        (QStringList {QStringLiteral("a"), QStringLiteral("al"), QStringLiteral("alp")}));
    ASSERT_TRUE(field->isShowingResults());
    EXPECT_EQ(field->results().size(), 3);
    EXPECT_EQ(field->selectedRow(), 0);
    // Rows tell assistive technology what they stand for.
    const QModelIndex second = field->resultsView()->model()->index(1, 0);
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("alps"));
}

TEST_F(SearchField, ArrowsMoveTheSelectionAndReturnChoosesIt)
{
    ZTTypeText(*field, QStringLiteral("al"));
    // Rows 0, 1, 2, then 2 again, since the selection does not wrap round to the top; Up then
    // gives row 1, which is alps.
    ZTPressKey(*field, Qt::Key_Down);
    ZTPressKey(*field, Qt::Key_Down);
    ZTPressKey(*field, Qt::Key_Down); // stays on the last row
    ZTPressKey(*field, Qt::Key_Up);
    EXPECT_EQ(field->selectedRow(), 1);
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_EQ(delegate.selected, QStringList {QStringLiteral("alps")});
    EXPECT_FALSE(field->isShowingResults());
    EXPECT_TRUE(field->text().isEmpty());
}

// Results that point into what they own stay valid in every copy the field
// keeps, up to the delegate's hearing of the choice.
TEST_F(SearchField, ResultsKeepWhatTheyPointInto)
{
    delegate.pointers = true;
    ZTTypeText(*field, QStringLiteral("al"));
    // The second letter brings a new set of results whose pointers lead into another copy of the
    // words; the checks below read strings through them after resultsFor has returned.
    ZTTypeText(*field, QStringLiteral("p"));
    ASSERT_TRUE(field->isShowingResults());
    const QModelIndex second = field->resultsView()->model()->index(1, 0);
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("alps"));
    auto *row = qobject_cast<ZTTableRowView *>(field->resultsView()->indexWidget(second));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(row->viewAtColumn(0))->text(), QStringLiteral("alps"));
    ZTPressKey(*field, Qt::Key_Down);
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_EQ(delegate.selected, QStringList {QStringLiteral("alps")});
}

TEST_F(SearchField, EachRowHasItsOwnHeight)
{
    const struct {
        QStringList tall;
        QList<int> heights;
    } cases[] = {
        {{}, {24, 24, 24}},
        {{QStringLiteral("alpha")}, {40, 24, 24}},
        {{QStringLiteral("alps")}, {24, 40, 24}},
        {{QStringLiteral("alpine")}, {24, 24, 40}},
        {{QStringLiteral("alps"), QStringLiteral("alpine")}, {24, 40, 40}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.tall.join(QLatin1Char(',')).toStdString());
        delegate.tallWords = entry.tall;
        // Emptied first so that the same query is asked again and the heights come from the new
        // tallWords.
        field->clear();
        ZTTypeText(*field, QStringLiteral("alp"));
        ASSERT_TRUE(field->isShowingResults());
        QList<int> heights;
        for (int row = 0; row < field->resultsView()->model()->rowCount(); ++row) {
            const QModelIndex index = field->resultsView()->model()->index(row, 0);
            heights.append(index.data(Qt::SizeHintRole).toSize().height());
        }
        EXPECT_EQ(heights, entry.heights);
        // The sum starts at 2 because the window is that much taller than its rows: 40 + 24 + 24 +
        // 2 = 90 with one tall row.
        EXPECT_EQ(field->resultsWindow()->height(),
            std::accumulate(entry.heights.cbegin(), entry.heights.cend(), 2));
    }
}

// A single hit's list is as tall as its row, with nothing white below it.
TEST_F(SearchField, ASingleHitsListIsAsTallAsItsRow)
{
    const struct {
        const char *query;
        QStringList tall;
        int row;
    } cases[] = {
        {"be", {}, 24},
        {"be", {QStringLiteral("beta")}, 40},
        {"alps", {}, 24},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.query);
        delegate.tallWords = entry.tall;
        ZTPressKey(*field, Qt::Key_Escape);
        ZTTypeText(*field, QLatin1String(entry.query));
        ASSERT_TRUE(field->isShowingResults());
        ASSERT_EQ(field->results().size(), 1);
        QApplication::processEvents();
        // Window and viewport are checked apart: for a row of 24 the window is 26 high and the
        // viewport 24, so the row fills the viewport with no gap under it and no need to scroll.
        EXPECT_EQ(field->resultsWindow()->height(), entry.row + 2);
        EXPECT_EQ(field->resultsView()->viewport()->height(), entry.row);
        const QModelIndex hit = field->resultsView()->model()->index(0, 0);
        EXPECT_EQ(field->resultsView()->visualRect(hit).height(), entry.row);
    }
}

TEST_F(SearchField, OneHeightForEveryRowIsNotAskedRowByRow)
{
    delegate.everyRow = 30;
    delegate.words.clear();
    for (int index = 0; index < 5000; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    ZTTypeText(*field, QStringLiteral("item"));
    ASSERT_TRUE(field->isShowingResults());
    EXPECT_EQ(delegate.heightsAsked, 0);
    QAbstractItemModel *model = field->resultsView()->model();
    for (const int row : {0, 1, 4999})
        EXPECT_EQ(model->index(row, 0).data(Qt::SizeHintRole).toSize().height(), 30) << row;
    EXPECT_EQ(
        field->resultsWindow()->height(), 30 * ZTSearchFieldWithResults::maximumVisibleRows + 2);

    // Fewer rows than fit: the list is as tall as they are.
    delegate.words = QStringList {QStringLiteral("one"), QStringLiteral("two"),
        QStringLiteral("three"), QStringLiteral("four")};
    field->clear();
    ZTTypeText(*field, QStringLiteral("o"));
    // "o" is in one, two and four but not in three, so the window is 3 * 30 + 2 = 92 high.
    ASSERT_EQ(field->results().size(), 3);
    EXPECT_EQ(field->resultsWindow()->height(), 3 * 30 + 2);
}

// Near the screen's bottom the list never runs past its edge: it opens above
// the field when there is more room there, and scrolls.
TEST_F(SearchField, TheListStaysOnTheScreen)
{
    delegate.words.clear();
    for (int index = 0; index < 50; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    const QRect screen = window.screen()->availableGeometry();
    const int full = 24 * ZTSearchFieldWithResults::maximumVisibleRows + 2;
    // How far the field's top lies below the window's own y, any title bar included. Subtracting
    // it and the field's height turns a wanted field bottom into the position for move().
    const int fieldBelowWindow = field->mapToGlobal(QPoint(0, 0)).y() - window.y();
    // screen.bottom() is the last row of pixels on the screen, so bottom + 1 - full leaves exactly
    // full pixels under the field. With one pixel less the list has to open above.
    const struct {
        const char *where;
        int fieldBottom;
        bool below;
    } cases[] = {
        {"top of the screen", screen.top() + 100, true},
        {"just room below", screen.bottom() + 1 - full, true},
        {"a pixel short below", screen.bottom() + 2 - full, false},
        {"bottom of the screen", screen.bottom() + 1 - full / 3, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.where);
        ZTPressKey(*field, Qt::Key_Escape);
        window.move(screen.left() + 10, entry.fieldBottom - field->height() - fieldBelowWindow);
        QApplication::processEvents();
        const int fieldTop = field->mapToGlobal(QPoint(0, 0)).y();
        // Two of the cases differ by one pixel, so they mean something only if the window really
        // landed where it was sent.
        ASSERT_EQ(fieldTop + field->height(), entry.fieldBottom);
        ZTTypeText(*field, QStringLiteral("item"));
        ASSERT_TRUE(field->isShowingResults());
        const QRect list = field->resultsWindow()->geometry();
        EXPECT_TRUE(screen.contains(list)) << list.y() << " " << list.height();
        // Either way the list touches the field: its first row of pixels is the one after the
        // field's last, or its last is the one before the field's first.
        if (entry.below)
            EXPECT_EQ(list.top(), entry.fieldBottom);
        else
            EXPECT_EQ(list.bottom() + 1, fieldTop);
        EXPECT_EQ(list.height(), full);
        EXPECT_TRUE(field->resultsView()->verticalScrollBar()->isVisible());
    }

    // Rows too tall for either side: the larger side, filled.
    delegate.tallWords = delegate.words;
    const int tall = 40 * ZTSearchFieldWithResults::maximumVisibleRows + 2;
    // Needed for the case to hold: with the field about mid-screen neither side has room for the
    // whole list.
    ASSERT_GT(tall, screen.height() / 2);
    ZTPressKey(*field, Qt::Key_Escape);
    window.move(screen.left() + 10, screen.center().y() - fieldBelowWindow);
    QApplication::processEvents();
    ZTTypeText(*field, QStringLiteral("item"));
    const QRect list = field->resultsWindow()->geometry();
    EXPECT_TRUE(screen.contains(list)) << list.y() << " " << list.height();
    EXPECT_LT(list.height(), tall);
    EXPECT_GT(list.height(), screen.height() / 3);
    EXPECT_TRUE(field->resultsView()->verticalScrollBar()->isVisible());
}

TEST_F(SearchField, EscapeGivesTheSearchUp)
{
    ZTTypeText(*field, QStringLiteral("be"));
    ASSERT_TRUE(field->isShowingResults());
    ZTPressKey(*field, Qt::Key_Escape);
    // The delegate hears which query was given up, through the cancel call and not as a choice.
    EXPECT_EQ(delegate.cancelled, QStringList {QStringLiteral("be")});
    EXPECT_TRUE(delegate.selected.isEmpty());
    EXPECT_FALSE(field->isShowingResults());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(SearchField, NoResultsShowNoList)
{
    ZTTypeText(*field, QStringLiteral("zz"));
    EXPECT_FALSE(field->isShowingResults());
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_TRUE(delegate.selected.isEmpty());
}

TEST_F(SearchField, ResultsOfAnEarlierQueryAreDropped)
{
    delegate.answerLater = true;
    ZTTypeText(*field, QStringLiteral("b"));
    ZTTypeText(*field, QStringLiteral("e"));
    ASSERT_EQ(delegate.pending.size(), 2);
    // The answer to "be" comes first; the late answer to "b" must not replace it.
    delegate.pending.at(1).second(delegate.resultsFor(QStringLiteral("be")));
    // "xyz-never" matches no word, so if this late answer were taken the list would be empty and
    // the size check would fail. Both handlers lead to the same field, which has to know for which
    // query each was made.
    delegate.pending.at(0).second(delegate.resultsFor(QStringLiteral("xyz-never")));
    ASSERT_EQ(field->results().size(), 1);
    EXPECT_EQ(std::any_cast<QString>(field->results().first()), QStringLiteral("beta"));
}

TEST_F(SearchField, TheListIsAsWideAsAskedButNeverNarrowerThanTheField)
{
    field->setSearchResultsWidth(320);
    ZTTypeText(*field, QStringLiteral("a"));
    EXPECT_EQ(field->resultsWindow()->width(), 320);
    // 40 is less than the field's 150, so the field's own width counts. It is checked after
    // another letter has brought new results.
    field->setSearchResultsWidth(40);
    ZTTypeText(*field, QStringLiteral("l"));
    EXPECT_EQ(field->resultsWindow()->width(), field->width());
}

TEST_F(SearchField, RowViewsAreMadeOnlyForTheRowsInSight)
{
    delegate.words.clear();
    for (int index = 0; index < 20000; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    ZTTypeText(*field, QStringLiteral("ite"));
    // Reset after three letters so that only the views made for the last one are counted;
    // updatesViews is off, so a view cannot be relabelled for another word.
    delegate.rowViewsMade = 0;
    ZTTypeText(*field, QStringLiteral("m"));
    ASSERT_EQ(field->results().size(), 20000);
    EXPECT_LE(delegate.rowViewsMade, ZTSearchFieldWithResults::maximumVisibleRows + 2);

    // Selecting far down brings that row into sight with a view of its own.
    field->selectRow(15000);
    const QModelIndex far = field->resultsView()->model()->index(15000, 0);
    auto *row = qobject_cast<ZTTableRowView *>(field->resultsView()->indexWidget(far));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(qobject_cast<QLabel *>(row->viewAtColumn(0))->text(), QStringLiteral("item 15000"));
    EXPECT_LE(delegate.rowViewsMade, 3 * (ZTSearchFieldWithResults::maximumVisibleRows + 2));
}

// Painted on the main thread alone: work handed to a pool of threads costs a
// switch to them and back at every paint of a list this tall.
TEST_F(SearchField, ATallListIsPaintedWithoutOtherThreads)
{
    delegate.words.clear();
    for (int index = 0; index < 200; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    ZTTypeText(*field, QStringLiteral("item"));
    ASSERT_TRUE(field->isShowingResults());
    ASSERT_TRUE(field->resultsView()->verticalScrollBar()->isVisible());
    ASSERT_GT(field->resultsView()->verticalScrollBar()->height(), 200);
    // On Linux /proc/self/task has one directory for each thread of the process, so the number of
    // entries is the number of threads.
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    // grab() paints the window before it returns. Threads a pool had started for that paint would
    // still be waiting there for more work and raise the second count.
    const qsizetype before = threads();
    field->resultsWindow()->grab();
    EXPECT_LE(threads(), before);
}

// Each row view stands on its row, after typing and after scrolling.
TEST_F(SearchField, RowViewsStandOnTheirRows)
{
    delegate.words.clear();
    for (int index = 0; index < 300; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    // Set only after the first letters are typed, and captured by reference, so expectPlaced must
    // not run before that.
    QListView *list = nullptr;
    const auto expectPlaced = [&] {
        QApplication::processEvents();
        int placed = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // Rows out of sight may have no view and are passed over; for the others the view's
            // centre must lie in the rectangle the list gives the row.
            if (QWidget *view = list->indexWidget(index)) {
                SCOPED_TRACE(row);
                EXPECT_TRUE(list->visualRect(index).contains(view->geometry().center()))
                    << view->geometry().y() << " " << list->visualRect(index).y();
                ++placed;
            }
        }
        // Without a lower bound the check would also pass for a list with no views at all.
        EXPECT_GE(placed, ZTSearchFieldWithResults::maximumVisibleRows);
    };
    ZTTypeText(*field, QStringLiteral("item"));
    list = field->resultsView();
    expectPlaced();
    // The query is now "item 1", which matches item 1, 10 to 19 and 100 to 199: 111 rows, so row
    // 50 exists and lies far enough down to make the list scroll.
    ZTTypeText(*field, QStringLiteral(" 1"));
    expectPlaced();
    field->selectRow(50);
    expectPlaced();
}

// The texts the row views in sight show, from the top.
QStringList shownWords(ZTSearchFieldWithResults &field)
{
    QStringList words;
    QAbstractItemModel *model = field.resultsView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        auto *view =
            qobject_cast<ZTTableRowView *>(field.resultsView()->indexWidget(model->index(row, 0)));
        if (view)
            words.append(qobject_cast<QLabel *>(view->viewAtColumn(0))->text());
    }
    return words;
}

// The clear button stands beside any text, typed or set, and clearing gives
// the search up with the results.
TEST_F(SearchField, TheClearButtonComesWithTheTextAndClearsTheSearch)
{
    auto *clear = field->findChild<QAction *>(QStringLiteral("clearSearchAction"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    ZTTypeText(*field, QStringLiteral("al"));
    ASSERT_TRUE(field->isShowingResults());
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isShowingResults());
    EXPECT_FALSE(clear->isVisible());
    // Clearing empties the text without asking for an empty query.
    EXPECT_EQ(delegate.queries, (QStringList {QStringLiteral("a"), QStringLiteral("al")}));
    field->setText(QStringLiteral("be"));
    EXPECT_TRUE(clear->isVisible());
}

// Results prepared at launch are made and painted where nobody sees them; the
// first letter then finds their row views made and shows its own hits in them.
TEST_F(SearchField, PreparedResultsShowNowhereAndLendTheirRowViewsToTheFirstLetter)
{
    // Lets the field pass a prepared row view on to another word. Without it the count of views
    // could not stay the same when the first letter is typed.
    delegate.updatesViews = true;
    delegate.words.clear();
    for (int index = 0; index < 300; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    field->setFocus();
    bool mapped = false;
    ZTSearchResults sample;
    for (int index = 0; index < 12; ++index)
        sample.append(QStringLiteral("sample %1").arg(index));

    field->prepareResults(sample);
    QWidget *window = field->resultsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    // Context of the connection: declared after mapped, it is destroyed first and cuts the
    // connection, so the lambda never writes to a variable that is gone.
    const QObject listening;
    QObject::connect(window->windowHandle(), &QWindow::visibleChanged, &listening,
        [&](bool visible) { mapped = mapped || visible; });
    EXPECT_FALSE(field->isShowingResults());
    EXPECT_FALSE(window->windowHandle()->isVisible());
    // The attribute would keep the window off the screen at the next show too, so it must be off
    // again by now.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(field->results().isEmpty());
    EXPECT_TRUE(delegate.queries.isEmpty());
    const int made = delegate.rowViewsMade;
    EXPECT_GE(made, ZTSearchFieldWithResults::maximumVisibleRows);
    EXPECT_EQ(shownWords(*field).first(), QStringLiteral("sample 0"));

    // Return and arrows find nothing to choose while nothing shows.
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_TRUE(delegate.selected.isEmpty());

    ZTTypeText(*field, QStringLiteral("1"));
    ASSERT_TRUE(field->isShowingResults());
    EXPECT_TRUE(window->windowHandle()->isVisible());
    // Same count as before the letter: the hits stand in the views made for the samples, with new
    // text.
    EXPECT_EQ(delegate.rowViewsMade, made);
    const QStringList shown = shownWords(*field);
    ASSERT_GE(shown.size(), ZTSearchFieldWithResults::maximumVisibleRows);
    EXPECT_EQ(shown.mid(0, 3),
        (QStringList {
            QStringLiteral("item 1"), QStringLiteral("item 10"), QStringLiteral("item 11")}));
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_EQ(delegate.selected, QStringList {QStringLiteral("item 1")});
    EXPECT_TRUE(mapped);

    // Nothing is prepared over results the user has.
    ZTTypeText(*field, QStringLiteral("item"));
    // Return had emptied the field and closed the list, so the typing opened it anew with all 300
    // words. These must stay, with item 0 on top and no sample.
    field->prepareResults(sample);
    EXPECT_TRUE(field->isShowingResults());
    EXPECT_EQ(shownWords(*field).first(), QStringLiteral("item 0"));
}

// A list made wider or narrower by the next letter keeps the row views it has,
// each as wide as its row.
TEST_F(SearchField, RowViewsOutliveAChangeOfTheListsWidth)
{
    delegate.updatesViews = true;
    delegate.words.clear();
    for (int index = 0; index < 300; ++index)
        delegate.words.append(QStringLiteral("item %1").arg(index));
    field->setSearchResultsWidth(300);
    ZTTypeText(*field, QStringLiteral("ite"));
    const int made = delegate.rowViewsMade;
    // 420 widens the list and 260 narrows it, both above the field's 150, so the width asked for
    // counts. The texts "item" and "item " still match all 300 words, so the rows stay the same
    // while the width changes.
    for (const int width : {420, 260}) {
        SCOPED_TRACE(width);
        field->setSearchResultsWidth(width);
        ZTTypeText(*field, width == 420 ? QStringLiteral("m") : QStringLiteral(" "));
        QApplication::processEvents();
        EXPECT_EQ(delegate.rowViewsMade, made);
        QListView *list = field->resultsView();
        const QModelIndex first = list->model()->index(0, 0);
        ASSERT_NE(list->indexWidget(first), nullptr);
        EXPECT_EQ(list->indexWidget(first)->width(), list->visualRect(first).width());
        EXPECT_EQ(list->visualRect(first).width(), first.data(Qt::SizeHintRole).toSize().width());
    }
}

TEST_F(SearchField, ADelegateThatGoesFirstIsNotCalled)
{
    ZTTypeText(*field, QStringLiteral("a"));
    // Taking the delegate off while its results show closes the list, and the letter and Return
    // that follow reach nobody.
    field->setResultsDelegate(nullptr);
    EXPECT_FALSE(field->isShowingResults());
    ZTTypeText(*field, QStringLiteral("l"));
    ZTPressKey(*field, Qt::Key_Return);
    EXPECT_EQ(delegate.queries, QStringList {QStringLiteral("a")});
    EXPECT_TRUE(delegate.selected.isEmpty());
}

} // namespace ZTSearchFieldWithResultsTestFile
} // namespace
