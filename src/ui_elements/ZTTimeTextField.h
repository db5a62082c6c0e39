#pragma once

#include "core/ZTHeartBeat.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QStaticText>

#include <optional>

// Shows the running time of the current project. A Control-click or a right
// click asks for time editing; a plain press selects in it as in any label.
//
// The field keeps one fixed size for every time of the same shape, so a tick
// repaints the field alone: no layout pass, nothing next to it moves. Until a
// press selects in it, it draws the time itself from characters laid out once,
// and a tick repaints only the characters that changed; the label's own text
// (and its text document) is there only while the time can be selected.
class ZTTimeTextField : public QLabel,
                        public ZTHeartBeatVein,
                        private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit ZTTimeTextField(QWidget *parent = nullptr);
    ~ZTTimeTextField() override;

    // ZTHeartBeatVein
    void heartBeatDidUpdateTime(ZTHeartBeat &heartBeat, const QString &time) override;

    // The time the field shows, drawn plain or as the label's selectable text.
    QString time() const { return m_time; }
    // Where the field draws the time's characters while it draws it itself: the
    // left edge of each one and, last, the right edge of the text.
    QList<qreal> characterEdges(const QString &time) const;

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
    void paintEvent(QPaintEvent *event) override;

private:
    // QAccessible::ActivationObserver
    void accessibilityActiveChanged(bool active) override;

    struct Character {
        QStaticText text;
        qreal advance = 0;
    };
    const Character &character(QChar c) const;
    struct FontMeasures {
        QFontMetricsF metrics;
        qreal lineHeight = 0;
        // How far a glyph's drawing may reach past its advance.
        qreal overhang = 0;
    };
    const FontMeasures &fontMeasures() const;
    // Where the text's first line starts, for a text of the width.
    QPointF textOrigin(qreal width) const;
    // The part of the field that differs between two times of one shape.
    QRect changedRect(const QString &before, const QString &after) const;

    void showTime(const QString &time);
    bool isSelectable() const;
    void fitIfNeeded();
    bool isPolished() const;
    // Sizes the field for the widest time of the shown text's shape.
    void fitToTimeShape();

    QString m_time;
    // The shape the size was measured for; empty until the first fit.
    QString m_fittedShape;
    // Each character laid out once for the font; dropped when the font changes.
    mutable QHash<QChar, Character> m_characters;
    mutable std::optional<FontMeasures> m_fontMeasures;
    // Accessibility is on: the name follows the time.
    bool m_screenReaderListens = false;
    // A left press is held on the field.
    bool m_selecting = false;
};
