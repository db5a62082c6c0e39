#pragma once

#include "core/ZTHeartBeat.h"

#include <QLabel>

// Shows the running time of the current project. A Control-click or a right
// click asks for time editing; a plain press selects in it as in any label.
//
// The field keeps one fixed size for every time of the same shape, so a tick
// repaints the field alone: no layout pass, nothing next to it moves. Until a
// press selects in it, it draws plain text, with no text document to lay out
// at every tick.
class ZTTimeTextField : public QLabel, public ZTHeartBeatVein {
    Q_OBJECT

public:
    explicit ZTTimeTextField(QWidget *parent = nullptr);
    ~ZTTimeTextField() override;

    // ZTHeartBeatVein
    void heartBeatDidUpdateTime(ZTHeartBeat &heartBeat, const QString &time) override;

    // The time with each digit written as the font's widest one: the text the
    // field is sized for.
    static QString widestTimeOfShape(const QString &time, const QFont &font);

Q_SIGNALS:
    void timeEditingRequested();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showTime(const QString &time);
    bool isSelectable() const;
    void fitIfNeeded();
    bool isPolished() const;
    // Sizes the field for the widest time of the shown text's shape.
    void fitToTimeShape();

    // The shape the size was measured for; empty until the first fit.
    QString m_fittedShape;
    // A left press is held on the field.
    bool m_selecting = false;
};
