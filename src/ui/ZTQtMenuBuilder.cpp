#include "ZTQtMenuBuilder.h"

#include "ui_elements/ZTTextFitter.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QStyleOptionMenuItem>
#include <QToolTip>
#include <QVarLengthArray>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace {

// The modifiers that reveal an alternate; one without a mask of its own shows with Alt.
Qt::KeyboardModifiers alternateModifiers(const ZTMenuItem &item)
{
    const Qt::KeyboardModifiers modifiers = item.keyEquivalentKeyboardModifiers();
    return modifiers == Qt::NoModifier ? Qt::KeyboardModifiers(Qt::AltModifier) : modifiers;
}

void performLogged(const std::shared_ptr<ZTMenuItem> &item)
{
    try {
        item->perform();
    } catch (const std::exception &error) {
        ZT_LOG_WARNING(QLatin1String("Menu item \"") + item->title() + QLatin1String("\" failed: ")
            + QString::fromUtf8(error.what()));
    } catch (...) {
        ZT_LOG_WARNING(QLatin1String("Menu item \"") + item->title() + QLatin1String("\" failed"));
    }
}

std::function<Qt::KeyboardModifiers()> &heldKeysReader()
{
    static std::function<Qt::KeyboardModifiers()> reader = [] {
        return QGuiApplication::queryKeyboardModifiers();
    };
    return reader;
}

// The keys held during one opening of a menu and its submenus, kept by the
// outermost menu: asking the display server is a round trip, made at most once
// per opening; key presses while it is open keep it current.
class HeldKeys : public QObject {
public:
    static HeldKeys *of(QMenu *menu)
    {
        QMenu *root = menu;
        while (auto *parent = qobject_cast<QMenu *>(root->parentWidget()))
            root = parent;
        for (QObject *child : root->children()) {
            if (auto *keys = dynamic_cast<HeldKeys *>(child))
                return keys;
        }
        return new HeldKeys(root);
    }

    Qt::KeyboardModifiers held()
    {
        if (!m_held)
            m_held = heldKeysReader()();
        return *m_held;
    }
    void setHeld(Qt::KeyboardModifiers held) { m_held = held; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_held.reset();
        return QObject::eventFilter(watched, event);
    }

private:
    explicit HeldKeys(QMenu *root)
        : QObject(root)
    {
        root->installEventFilter(this);
    }

    std::optional<Qt::KeyboardModifiers> m_held;
};

// Swaps each primary action with its alternate while the alternate's modifiers are held.
class AlternateSwitcher : public QObject {
public:
    struct Pair {
        QPointer<QAction> primary;
        QPointer<QAction> alternate;
        Qt::KeyboardModifiers modifiers;
    };

    explicit AlternateSwitcher(QMenu *menu)
        : QObject(menu)
        , m_menu(menu)
    {
        menu->installEventFilter(this);
    }

    void addPair(QAction *primary, QAction *alternate, Qt::KeyboardModifiers modifiers)
    {
        m_pairs.append({primary, alternate, modifiers});
    }

    void update(Qt::KeyboardModifiers held)
    {
        for (const Pair &pair : std::as_const(m_pairs)) {
            const bool showAlternate = (held & pair.modifiers) == pair.modifiers;
            if (pair.primary)
                pair.primary->setVisible(!showAlternate);
            if (pair.alternate)
                pair.alternate->setVisible(showAlternate);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The modifiers of a modifier key's own event are those after it.
            const auto *key = static_cast<QKeyEvent *>(event);
            HeldKeys::of(m_menu)->setHeld(key->modifiers());
            update(key->modifiers());
            // A menu closes on Alt; here Alt shows the alternates instead.
            if (key->key() == Qt::Key_Alt)
                return true;
            break;
        }
        case QEvent::Show:
            update(HeldKeys::of(m_menu)->held());
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu *m_menu;
    QList<Pair> m_pairs;
};

// The ranges of an action's text drawn in grey, as QPoint(start, end) offsets.
using SecondaryRanges = QVarLengthArray<QPoint, 2>;
SecondaryRanges secondaryRangesOf(const QMenu *menu, const QAction *action);
// Whether an item of the menu with the text waits for its submenu to be made.
bool hasUnmadeSubmenuTitled(const QWidget *menu, QStringView text);
// Whether the action's submenu is made when the action is first hovered.
bool waitsForItsSubmenu(const QAction *action);

// The text as a menu shows it: "&&" as "&", a lone "&" marks the mnemonic.
QString withoutMnemonics(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

// Draws the secondary parts of a menu item's title in grey. The base style lays
// out and draws the whole item; the grey parts are drawn again over it, clipped
// to where their text lies.
class TitleRunStyle : public QProxyStyle {
    // Set on a menu while it is told that it does not scroll.
    static constexpr char forgettingScroll[] = "ztForgettingScroll";

public:
    static TitleRunStyle *shared()
    {
        static QPointer<TitleRunStyle> style;
        if (!style) {
            style = new TitleRunStyle;
            style->setParent(qApp);
        }
        return style;
    }

    // A menu taller than its screen scrolls instead of opening in columns that
    // run off the screen's side.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return widget && widget->property(forgettingScroll).toBool() ? 0 : 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Qt keeps the scroll of a hidden menu until it pops up again, yet places a
    // submenu by where its first item lay before: a submenu scrolled down would
    // open below the screen's edge, with no height. Its scroller is made anew,
    // at the top, as it hides.
    static void forgetScroll(QMenu *menu)
    {
        const QList<QAction *> actions = menu->actions();
        const auto first = std::find_if(actions.cbegin(), actions.cend(),
            [](const QAction *action) { return action->isVisible(); });
        if (first == actions.cend() || menu->actionGeometry(*first).top() >= 0)
            return;
        QEvent change(QEvent::StyleChange);
        menu->setProperty(forgettingScroll, true);
        QCoreApplication::sendEvent(menu, &change);
        menu->setProperty(forgettingScroll, QVariant());
        QCoreApplication::sendEvent(menu, &change);
    }

    // An item whose submenu is not made yet is laid out as one that has it.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
        const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && opensUnmadeSubmenu(*item, widget)) {
            QStyleOptionMenuItem submenu(*item);
            submenu.menuItemType = QStyleOptionMenuItem::SubMenu;
            return QProxyStyle::sizeFromContents(type, &submenu, size, widget);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        const auto *given = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (element != CE_MenuItem || !given || !menu) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QAction *action = menu->actionAt(given->rect.center());
        // The arrow shows before the submenu is made.
        QStyleOptionMenuItem shownItem(*given);
        if (action && waitsForItsSubmenu(action))
            shownItem.menuItemType = QStyleOptionMenuItem::SubMenu;
        const QStyleOptionMenuItem *item = &shownItem;
        QProxyStyle::drawControl(element, item, painter, widget);
        if (!action)
            return;
        const SecondaryRanges ranges = secondaryRangesOf(menu, action);
        if (ranges.isEmpty())
            return;
        const QString text = action->text();
        if (ranges.isEmpty() || !item->text.startsWith(text))
            return;
        const std::optional<qreal> origin = textOrigin(*item, widget);
        if (!origin)
            return;

        QStyleOptionMenuItem grey(*item);
        const QColor colour = QColor::fromRgbF(0.5, 0.5, 0.5);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                     QPalette::HighlightedText})
                grey.palette.setColor(group, role, colour);
        }
        const QFontMetricsF metrics(item->font);
        const auto xAt = [&](int offset) {
            return *origin + metrics.horizontalAdvance(withoutMnemonics(text.left(offset)));
        };
        for (const QPoint &span : ranges) {
            const qreal left = span.x() == 0 ? item->rect.left() : xAt(span.x());
            const qreal right = span.y() >= text.size() ? item->rect.right() + 1 : xAt(span.y());
            painter->save();
            painter->setClipRect(QRectF(left, item->rect.top(), right - left, item->rect.height()),
                Qt::IntersectClip);
            QProxyStyle::drawControl(element, &grey, painter, widget);
            painter->restore();
        }
    }

private:
    static bool opensUnmadeSubmenu(const QStyleOptionMenuItem &item, const QWidget *widget)
    {
        if (item.menuItemType != QStyleOptionMenuItem::Normal)
            return false;
        const QStringView text(item.text);
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        return hasUnmadeSubmenuTitled(widget, tab < 0 ? text : text.left(tab));
    }

    // Where the base style starts the item's text: found by drawing the item with
    // and without it, as styles do not tell.
    std::optional<qreal> textOrigin(const QStyleOptionMenuItem &item, const QWidget *widget) const
    {
        const auto render = [&](const QString &text) {
            QImage image(item.rect.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QStyleOptionMenuItem option(item);
            option.rect.moveTo(0, 0);
            option.text = text;
            QPainter painter(&image);
            QProxyStyle::drawControl(CE_MenuItem, &option, &painter, widget);
            return image;
        };
        const QString shown = withoutMnemonics(item.text.section(QLatin1Char('\t'), 0, 0));
        const QImage with = render(item.text);
        const QImage without = render(QString());
        for (int x = 0; x < with.width(); ++x) {
            for (int y = 0; y < with.height(); ++y) {
                if (with.pixel(x, y) != without.pixel(x, y))
                    return item.rect.left() + x
                        - QFontMetricsF(item.font).tightBoundingRect(shown).left();
            }
        }
        return std::nullopt;
    }
};

// The grey ranges of a title spelled by the runs within the shown text, which
// starts at offset.
SecondaryRanges secondaryRangesOfRuns(const QList<ZTMenuItem::TitleRun> &runs, qsizetype offset)
{
    SecondaryRanges ranges;
    // Offsets count in the escaped text the action holds.
    qsizetype position = offset;
    for (const ZTMenuItem::TitleRun &run : runs) {
        const qsizetype length = run.text.size() + run.text.count(QLatin1Char('&'));
        if (run.secondary && !run.text.isEmpty())
            ranges.append(QPoint(int(position), int(position + length)));
        position += length;
    }
    return ranges;
}

// Whether the pieces of the item's styled title spell its title.
bool runsSpellTitle(const ZTMenuItem &item)
{
    const QStringView title(item.title());
    qsizetype spelled = 0;
    for (const ZTMenuItem::TitleRun &run : item.attributedTitle()) {
        if (title.mid(spelled, run.text.size()) != run.text)
            return false;
        spelled += run.text.size();
    }
    return spelled == title.size();
}

// The room the titles of a menu have on its screen: the menu never grows wider
// than the screen, less a margin on each side. Only a title that may not fit
// is measured.
class TitleRoom {
public:
    TitleRoom(const QMenu &menu, const ZTMenu &model)
        : m_menu(menu)
        , m_model(model)
    {
    }

    // The item's title cut to the room, in the runs that spell it; nothing
    // when it fits as it is. The name in it is cut; what follows it (the time
    // of a project, the count of a parent) stays whole.
    std::optional<QList<ZTMenuItem::TitleRun>> cut(const ZTMenuItem &item, qsizetype indentation)
    {
        measureWithMenuFont();
        const qreal indent = indentation > 0
            ? qreal(indentation) * m_fitter->metrics().horizontalAdvance(QLatin1Char(' '))
            : 0;
        // An item's check, arrow and shortcut columns take less than half
        // the screen: a title narrower than that half fits, and the room
        // need not be found for a menu of ordinary names.
        if (!m_fitter->mayBeWiderThan(item.title(), m_screenRoom / 2 - indent))
            return std::nullopt;
        if (!m_room)
            m_room = room();
        const qreal width = *m_room - indent;
        if (!m_fitter->mayBeWiderThan(item.title(), width))
            return std::nullopt;
        QList<ZTMenuItem::TitleRun> runs;
        QList<ZTTextFitter::Piece> pieces;
        const auto add = [&](const QString &text, bool secondary, bool mayBeCut) {
            runs.append({text, secondary});
            pieces.append({text, mayBeCut});
        };
        const std::shared_ptr<ZTMenu> &submenu = item.submenu();
        if (!item.attributedTitle().isEmpty() && runsSpellTitle(item)) {
            for (const ZTMenuItem::TitleRun &run : item.attributedTitle())
                add(run.text, run.secondary, !run.secondary);
        } else if (submenu && !submenu->title().isEmpty()
            && item.title().startsWith(submenu->title())) {
            // A parent is titled by its level's name and its count.
            add(submenu->title(), false, true);
            add(item.title().mid(submenu->title().size()), false, false);
        } else {
            add(item.title(), false, true);
        }
        const QList<ZTTextFitter::Piece> fitted = m_fitter->fitted(pieces, width);
        if (fitted == pieces)
            return std::nullopt;
        for (qsizetype index = 0; index < runs.size(); ++index)
            runs[index].text = fitted.at(index).text;
        return runs;
    }

    // The tool tip with its words cut to the screen.
    QString toolTip(const QString &text)
    {
        measureWithMenuFont();
        // Nor is a tool tip's font twice as wide as a menu's.
        if (!m_fitter->mayBeWiderThan(text, m_screenRoom / 2))
            return text;
        if (!m_toolTipFitter) {
            m_toolTipFitter = ZTTextFitter::forFont(QToolTip::font());
            const QScreen *screen = m_menu.screen();
            m_toolTipRoom = screen ? ZTTextFitter::toolTipRoom(*screen) : 0;
        }
        return m_toolTipRoom > 0 ? m_toolTipFitter->fittedWords(text, m_toolTipRoom) : text;
    }

private:
    // Made at the first title that needs it: most menus never do.
    void measureWithMenuFont()
    {
        if (m_fitter)
            return;
        m_fitter = ZTTextFitter::forFont(m_menu.font());
        m_screenRoom = screenRoom(m_menu);
    }

    static qreal screenRoom(const QMenu &menu)
    {
        const QScreen *screen = menu.screen();
        return (screen ? screen->availableGeometry().width() : 1024)
            - 2 * ZTTextFitter::screenMargin;
    }

    // The width left to the titles once the screen's margins, the menu's frame
    // and an item's check, arrow and shortcut column are taken off.
    qreal room() const
    {
        const QFontMetrics metrics(m_menu.font());
        int shortcuts = 0;
        for (const std::shared_ptr<ZTMenuItem> &item : m_model.items()) {
            if (!item->keyEquivalent().isEmpty())
                shortcuts = qMax(shortcuts,
                    metrics.horizontalAdvance(
                        ZTQtMenuBuilder::keySequence(*item).toString(QKeySequence::NativeText)));
        }
        QStyleOptionMenuItem option;
        option.initFrom(&m_menu);
        option.font = m_menu.font();
        option.menuItemType = QStyleOptionMenuItem::SubMenu;
        option.checkType = QStyleOptionMenuItem::NonExclusive;
        option.reservedShortcutWidth = shortcuts;
        option.maxIconWidth = 0;
        const QStyle *style = m_menu.style();
        const int item = style
                             ->sizeFromContents(
                                 QStyle::CT_MenuItem, &option, QSize(0, metrics.height()), &m_menu)
                             .width();
        const int frame = 2
            * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &m_menu)
                + style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &m_menu));
        return qMax(qreal(0), m_screenRoom - item - frame - shortcuts);
    }

    const QMenu &m_menu;
    const ZTMenu &m_model;
    std::shared_ptr<ZTTextFitter> m_fitter;
    // The screen's width less its margins, and what the titles have of it.
    qreal m_screenRoom = 0;
    std::optional<qreal> m_room;
    std::shared_ptr<ZTTextFitter> m_toolTipFitter;
    qreal m_toolTipRoom = 0;
};

// The model a menu shows, kept alive as long as the menu. A submenu is filled
// when it is about to show, and again only when its level changed since: a tree
// of thousands of projects costs only the levels the user opens.
class LevelModel : public QObject {
public:
    LevelModel(std::shared_ptr<ZTMenu> menu, QMenu *target, bool filled)
        : QObject(target)
        , m_menu(std::move(menu))
        , m_filled(filled)
    {
        levels().insert(target, this);
        // Hovering an item, by mouse or keys, comes before its submenu opens.
        QObject::connect(
            target, &QMenu::hovered, this, [this](QAction *action) { makeSubmenu(action); });
        // One connection for the level's items rather than one per item. The
        // menu tells of its own actions and, after them, of its submenus'.
        QObject::connect(
            target, &QMenu::triggered, this, [this](QAction *action) { perform(action); });
        target->installEventFilter(this);
    }

    ~LevelModel() override { levels().remove(parent()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A menu being destroyed hides too, when it is a QMenu no more.
        if (event->type() == QEvent::Hide && watched == parent()) {
            if (auto *menu = qobject_cast<QMenu *>(watched))
                TitleRunStyle::forgetScroll(menu);
        }
        return QObject::eventFilter(watched, event);
    }

public:
    // Asked for every item a menu lays out or draws: no walk of its children.
    static LevelModel *of(const QMenu *menu) { return levels().value(menu); }

    // A submenu fills itself as it is about to show.
    void fillOnShow(QMenu *target)
    {
        QObject::connect(target, &QMenu::aboutToShow, this, [this, target] { fill(target); });
    }

    void fill(QMenu *target)
    {
        if (!m_menu || (m_filled && !m_menu->refresh()))
            return;
        m_filled = true;
        // The item's title ("Website (3)") stays, not the model's.
        const QString title = target->title();
        ZTQtMenuBuilder::populate(target, m_menu);
        target->setTitle(title);
    }

    const std::shared_ptr<ZTMenu> &menu() const { return m_menu; }
    void setMenu(std::shared_ptr<ZTMenu> menu) { m_menu = std::move(menu); }
    // A new model, to fill from when the menu next shows.
    void replace(std::shared_ptr<ZTMenu> menu)
    {
        m_menu = std::move(menu);
        m_filled = false;
    }
    bool isFilled() const { return m_filled; }

    // The items of an earlier build go with its actions.
    void forgetItems(qsizetype expected)
    {
        m_chosen.clear();
        m_chosen.reserve(size_t(expected));
        m_unmade.clear();
        m_unmadeTitles.clear();
        m_grey.clear();
    }
    // The item an action of this level performs.
    void addChosen(const QAction *action, std::shared_ptr<ZTMenuItem> item)
    {
        m_chosen.push_back({action, std::move(item)});
    }
    // An item of this level whose submenu is made when first needed: a level of
    // many projects makes no QMenu for the ones the user passes by.
    void addUnmadeSubmenu(
        const QAction *action, const QString &title, std::shared_ptr<ZTMenu> model)
    {
        m_unmadeTitles.push_back({qHash(title), title});
        m_unmade.push_back({action, std::move(model)});
    }
    // The parts of the action's text drawn in grey: the secondary runs of
    // its title, which starts at offset.
    void addSecondaryRanges(
        const QAction *action, const QList<ZTMenuItem::TitleRun> &runs, qsizetype offset)
    {
        for (const QPoint &range : secondaryRangesOfRuns(runs, offset))
            m_grey.push_back({action, range});
    }
    SecondaryRanges secondaryRanges(const QAction *action) const
    {
        SecondaryRanges ranges;
        auto found = std::lower_bound(m_grey.cbegin(), m_grey.cend(), action,
            [](const Grey &a, const QAction *b) { return std::less<>()(a.action, b); });
        for (; found != m_grey.cend() && found->action == action; ++found)
            ranges.append(found->range);
        return ranges;
    }
    // Once the level is built: sorted for look-ups while it is laid out and drawn.
    void sortLookUps()
    {
        const auto byAction = [](const auto &a, const auto &b) {
            return std::less<>()(a.action, b.action);
        };
        std::sort(m_unmade.begin(), m_unmade.end(), byAction);
        std::stable_sort(m_grey.begin(), m_grey.end(), byAction);
        std::sort(m_unmadeTitles.begin(), m_unmadeTitles.end(),
            [](const UnmadeTitle &a, const UnmadeTitle &b) { return a.hash < b.hash; });
    }
    bool hasUnmadeSubmenu(const QAction *action) const { return unmade(action) != m_unmade.end(); }
    // Asked for every item at each layout: a level of thousands of projects
    // must not scan its items per item.
    bool hasUnmadeSubmenuTitled(QStringView text) const
    {
        return unmadeTitle(text) != m_unmadeTitles.end();
    }

    QMenu *makeSubmenu(QAction *action)
    {
        const auto found = unmade(action);
        if (found == m_unmade.end())
            return action->menu();
        const std::shared_ptr<ZTMenu> model = found->model;
        m_unmade.erase(found);
        const QString title = action->text();
        const auto titled = unmadeTitle(title);
        if (titled != m_unmadeTitles.end())
            m_unmadeTitles.erase(titled);
        auto *target = qobject_cast<QMenu *>(parent());
        auto *submenu = new QMenu(target);
        (new LevelModel(model, submenu, false))->fillOnShow(submenu);
        // Its own action is the shown one; the unmade one stands in for it.
        submenu->setTitle(title);
        action->setMenu(submenu);
        return submenu;
    }

private:
    struct Chosen {
        const QAction *action;
        std::shared_ptr<ZTMenuItem> item;
    };
    struct Unmade {
        const QAction *action;
        std::shared_ptr<ZTMenu> model;
    };
    struct UnmadeTitle {
        size_t hash;
        QString title;
    };
    struct Grey {
        const QAction *action;
        QPoint range;
    };

    static QHash<const QObject *, LevelModel *> &levels()
    {
        // Left at exit: menus may outlive static destruction.
        static auto *levels = new QHash<const QObject *, LevelModel *>;
        return *levels;
    }

    void perform(const QAction *action)
    {
        const auto found = std::find_if(m_chosen.cbegin(), m_chosen.cend(),
            [action](const Chosen &chosen) { return chosen.action == action; });
        if (found == m_chosen.cend())
            return;
        // Held here: choosing the item may rebuild this level.
        const std::shared_ptr<ZTMenuItem> item = found->item;
        performLogged(item);
    }

    std::vector<Unmade>::iterator unmade(const QAction *action)
    {
        const auto found = std::lower_bound(m_unmade.begin(), m_unmade.end(), action,
            [](const Unmade &a, const QAction *b) { return std::less<>()(a.action, b); });
        return found != m_unmade.end() && found->action == action ? found : m_unmade.end();
    }
    std::vector<Unmade>::const_iterator unmade(const QAction *action) const
    {
        return const_cast<LevelModel *>(this)->unmade(action);
    }
    std::vector<UnmadeTitle>::iterator unmadeTitle(QStringView text)
    {
        const size_t hash = qHash(text);
        auto found = std::lower_bound(m_unmadeTitles.begin(), m_unmadeTitles.end(), hash,
            [](const UnmadeTitle &a, size_t b) { return a.hash < b; });
        for (; found != m_unmadeTitles.end() && found->hash == hash; ++found) {
            if (found->title == text)
                return found;
        }
        return m_unmadeTitles.end();
    }
    std::vector<UnmadeTitle>::const_iterator unmadeTitle(QStringView text) const
    {
        return const_cast<LevelModel *>(this)->unmadeTitle(text);
    }

    std::shared_ptr<ZTMenu> m_menu;
    bool m_filled;
    // In the order of the actions.
    std::vector<Chosen> m_chosen;
    // By action, and by the hash of the title the style knows an item by.
    std::vector<Unmade> m_unmade;
    std::vector<UnmadeTitle> m_unmadeTitles;
    // By action.
    std::vector<Grey> m_grey;
};

bool hasUnmadeSubmenuTitled(const QWidget *menu, QStringView text)
{
    const auto *level = menu ? LevelModel::of(static_cast<const QMenu *>(menu)) : nullptr;
    return level && level->hasUnmadeSubmenuTitled(text);
}

SecondaryRanges secondaryRangesOf(const QMenu *menu, const QAction *action)
{
    const auto *level = LevelModel::of(menu);
    return level ? level->secondaryRanges(action) : SecondaryRanges();
}

bool waitsForItsSubmenu(const QAction *action)
{
    const auto *menu = qobject_cast<const QMenu *>(action->parent());
    const auto *level = menu ? LevelModel::of(menu) : nullptr;
    return level && level->hasUnmadeSubmenu(action);
}

// The filled submenus of an earlier build, by what their level stands for; a
// new build takes over those whose level is unchanged.
using KeptSubmenus = QHash<const void *, QMenu *>;

// The submenu of an earlier build for the model's level, taken out of the kept
// ones. It keeps its filling when the level is unchanged; otherwise it fills
// again from the model when it next shows, keeping its own unchanged submenus.
QMenu *takeKept(KeptSubmenus &kept, const std::shared_ptr<ZTMenu> &model)
{
    const auto source = model->source();
    if (!source)
        return nullptr;
    QMenu *submenu = kept.take(source.get());
    LevelModel *level = submenu ? LevelModel::of(submenu) : nullptr;
    if (!level)
        return nullptr;
    if (!level->menu()->showsTheSameAs(*model))
        level->replace(model);
    return submenu;
}

// The action showing the item, set up whole before it joins the menu: each
// change of an action in a menu is an event the menu handles.
QAction *makeAction(QMenu *target, LevelModel &level, const ZTMenu &model,
    const std::shared_ptr<ZTMenuItem> &item, KeptSubmenus &kept, TitleRoom &room)
{
    if (item->isSeparatorItem()) {
        auto *separator = new QAction(target);
        separator->setSeparator(true);
        return separator;
    }

    const qsizetype indentation = item->indentationLevel() * 4;
    const std::optional<QList<ZTMenuItem::TitleRun>> cut = room.cut(*item, indentation);
    QString escaped;
    if (cut) {
        for (const ZTMenuItem::TitleRun &run : *cut)
            escaped += ZTQtMenuBuilder::escapedTitle(run.text);
    } else {
        escaped = ZTQtMenuBuilder::escapedTitle(item->title());
    }
    const QString title =
        indentation > 0 ? QString(indentation, QLatin1Char(' ')) + escaped : escaped;
    QAction *action = nullptr;
    if (item->submenu()) {
        QMenu *submenu = takeKept(kept, item->submenu());
        if (submenu) {
            if (submenu->parentWidget() != target)
                submenu->setParent(target, submenu->windowFlags());
        } else if (!target->platformMenu()) {
            // Made when first hovered.
            action = new QAction(title, target);
            level.addUnmadeSubmenu(action, title, item->submenu());
        } else {
            // The desktop draws this menu: it takes only submenus that exist.
            // Its style is set as it fills: until then it draws nothing.
            submenu = new QMenu(target);
            (new LevelModel(item->submenu(), submenu, false))->fillOnShow(submenu);
        }
        if (submenu) {
            submenu->setTitle(title);
            action = submenu->menuAction();
        }
    } else {
        action = new QAction(title, target);
        level.addChosen(action, item);
    }
    if (!model.isItemEnabled(*item))
        action->setEnabled(false);
    if (item->state() != ZTMenuItem::State::off) {
        action->setCheckable(true);
        action->setChecked(item->state() == ZTMenuItem::State::on);
    }
    if (!item->keyEquivalent().isEmpty())
        action->setShortcut(ZTQtMenuBuilder::keySequence(*item));
    if (item->tag() != 0)
        action->setProperty(ZTQtMenuBuilder::tagProperty, item->tag());
    if (cut)
        level.addSecondaryRanges(action, *cut, indentation);
    else if (!item->attributedTitle().isEmpty() && runsSpellTitle(*item))
        level.addSecondaryRanges(action, item->attributedTitle(), indentation);
    if (!item->toolTip().isEmpty())
        action->setToolTip(room.toolTip(item->toolTip()));
    return action;
}

} // namespace

QString ZTQtMenuBuilder::escapedTitle(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QAction *ZTQtMenuBuilder::actionWithTag(const QMenu *menu, int tag)
{
    for (QAction *action : menu->actions()) {
        if (action->property(tagProperty).toInt() == tag)
            return action;
    }
    return nullptr;
}

void ZTQtMenuBuilder::setHeldKeysReader(std::function<Qt::KeyboardModifiers()> reader)
{
    heldKeysReader() = std::move(reader);
}

QMenu *ZTQtMenuBuilder::submenu(QAction *action)
{
    if (!action || action->menu())
        return action ? action->menu() : nullptr;
    auto *menu = qobject_cast<QMenu *>(action->parent());
    LevelModel *level = menu ? LevelModel::of(menu) : nullptr;
    return level ? level->makeSubmenu(action) : nullptr;
}

void ZTQtMenuBuilder::fillSubmenu(QMenu *menu)
{
    if (!menu)
        return;
    if (LevelModel *level = LevelModel::of(menu))
        level->fill(menu);
}

QMenu *ZTQtMenuBuilder::buildMenu(
    const std::shared_ptr<ZTMenu> &menu, QWidget *parent, QMenu *previous)
{
    auto *built = new QMenu(parent);
    populate(built, menu, previous);
    return built;
}

void ZTQtMenuBuilder::populate(QMenu *target, const std::shared_ptr<ZTMenu> &menu, QMenu *previous)
{
    QMenu *earlier = previous ? previous : target;
    // The filled submenus of the earlier build, for the levels that did not change.
    KeptSubmenus kept;
    for (QAction *action : earlier->actions()) {
        QMenu *submenu = action->menu();
        LevelModel *level = submenu ? LevelModel::of(submenu) : nullptr;
        if (level && level->isFilled() && submenu->parent() == earlier) {
            if (const auto source = level->menu()->source()) {
                // A submenu made on hover goes back to its own action: the
                // one that stood in for it goes with the earlier build.
                if (action != submenu->menuAction() || action->parent() != submenu)
                    action->setMenu(static_cast<QMenu *>(nullptr));
                kept.insert(source.get(), submenu);
            }
        }
    }
    // Later, not now: the action being chosen may be the one rebuilding its menu.
    const QList<QAction *> actions = target->actions();
    for (QAction *action : actions) {
        target->removeAction(action);
        if (action->parent() == target)
            action->deleteLater();
    }
    if (target->style() != TitleRunStyle::shared())
        target->setStyle(TitleRunStyle::shared());
    // Switchers of an earlier build go with their actions.
    const auto children = target->children();
    for (QObject *child : children) {
        if (dynamic_cast<AlternateSwitcher *>(child))
            child->deleteLater();
    }
    LevelModel *level = LevelModel::of(target);
    if (!menu) {
        if (level) {
            level->forgetItems(0);
            level->setMenu(nullptr);
        }
    } else {
        target->setTitle(escapedTitle(menu->title()));
        if (!level)
            level = new LevelModel(menu, target, true);
        else if (level->menu() != menu)
            level->setMenu(menu);
        const QList<std::shared_ptr<ZTMenuItem>> &items = menu->items();
        level->forgetItems(items.size());

        QList<QAction *> built;
        built.reserve(items.size());
        AlternateSwitcher *switcher = nullptr;
        QAction *previousAction = nullptr;
        bool toolTips = false;
        TitleRoom room(*target, *menu);
        for (const std::shared_ptr<ZTMenuItem> &item : items) {
            QAction *action = makeAction(target, *level, *menu, item, kept, room);
            built.append(action);
            toolTips = toolTips || !item->toolTip().isEmpty();
            if (item->isAlternate() && previousAction) {
                if (!switcher)
                    switcher = new AlternateSwitcher(target);
                switcher->addPair(previousAction, action, alternateModifiers(*item));
            }
            previousAction = item->isAlternate() ? nullptr : action;
        }
        level->sortLookUps();
        // Hidden until the menu shows and tells which keys are held.
        if (switcher)
            switcher->update(Qt::NoModifier);
        if (toolTips)
            target->setToolTipsVisible(true);
        target->addActions(built);
    }
    // Submenus of the earlier build that no level took over.
    std::optional<QSet<QAction *>> taken;
    for (QObject *child : earlier->children()) {
        auto *submenu = qobject_cast<QMenu *>(child);
        if (!submenu)
            continue;
        if (!taken) {
            const QList<QAction *> shown = target->actions();
            taken.emplace(shown.cbegin(), shown.cend());
        }
        if (!taken->contains(submenu->menuAction()))
            submenu->deleteLater();
    }
}

QKeySequence ZTQtMenuBuilder::keySequence(const ZTMenuItem &item)
{
    const QString &keyEquivalent = item.keyEquivalent();
    if (keyEquivalent.isEmpty())
        return {};
    const Qt::KeyboardModifiers modifiers = item.keyEquivalentKeyboardModifiers();
    // A printable Latin-1 character is its own key code (upper case for
    // letters); parsing it as a key sequence costs more than the whole item.
    const QChar character = keyEquivalent.at(0).toUpper();
    if (keyEquivalent.size() == 1 && character.unicode() > 0x20 && character.unicode() < 0x7f)
        return QKeySequence(QKeyCombination(modifiers, Qt::Key(character.unicode())));
    const QKeySequence key(keyEquivalent.toUpper());
    if (key.isEmpty())
        return {};
    return QKeySequence(QKeyCombination(modifiers, key[0].key()));
}
