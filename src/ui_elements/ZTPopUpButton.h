#pragma once

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <memory>
#include <optional>

class ZTMenu;

// A button that opens a menu built from a menu model. The menu is replaced
// whole whenever the model is rebuilt, never updated in place; a menu the user
// has open stays until it closes, and the newest model takes its place then.
//
// A pull-down shows the title of its model's first item and offers the others.
class ZTPopUpButton : public QToolButton {
    Q_OBJECT

public:
    explicit ZTPopUpButton(QWidget *parent = nullptr);

    bool pullsDown() const { return m_pullsDown; }
    void setPullsDown(bool pullsDown) { m_pullsDown = pullsDown; }
    // A pull-down that draws a title of its own offers every item of its model.
    bool takesTitleFromFirstItem() const { return m_takesTitleFromFirstItem; }
    void setTakesTitleFromFirstItem(bool takes) { m_takesTitleFromFirstItem = takes; }

    const std::shared_ptr<ZTMenu> &menuModel() const { return m_model; }
    void setMenuModel(std::shared_ptr<ZTMenu> model);
    // The menu shown now, built on first use; null before the first model.
    QMenu *currentMenu();

    // The font of the menu; the button's own font when not set.
    void setMenuFont(const QFont &font);

    // Opens the menu under the button, without waiting for it to close.
    void showMenu();

Q_SIGNALS:
    // Before the menu opens: the owner may give a fresher model.
    void menuWillOpen();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildMenu();

    std::shared_ptr<ZTMenu> m_model;
    QPointer<QMenu> m_menu;
    std::optional<QFont> m_menuFont;
    bool m_pullsDown = false;
    bool m_takesTitleFromFirstItem = true;
    bool m_rebuildWhenClosed = false;
    bool m_buildWhenAsked = false;
};
