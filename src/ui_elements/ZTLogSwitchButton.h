#pragma once

#include <QStringList>
#include <QWidget>

// The flat segmented control of the log panel: a grey frame with separators
// and bold labels, the selected one in blue. Clicking a segment or pressing
// Left/Right while it has the focus selects.
class ZTLogSwitchButton : public QWidget {
    Q_OBJECT

public:
    explicit ZTLogSwitchButton(QWidget *parent = nullptr);

    int segmentCount() const { return int(m_labels.size()); }
    void setSegmentCount(int count);
    // A segment without a label shows "???<index>???".
    QString labelForSegment(int segment) const;
    void setLabel(const QString &label, int segment);
    // Sets the count and the labels at once.
    void setLabels(const QStringList &labels);

    // -1 when none is selected.
    int selectedSegment() const { return m_selectedSegment; }
    void setSelectedSegment(int segment);

    // The x of each separator in a control of the width with n segments.
    static QList<int> separatorPositions(qreal width, int segmentCount);

    QSize sizeHint() const override { return {210, 22}; }

signals:
    // Sent when the user picks another segment.
    void selectedSegmentChanged(int segment);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void select(int segment);

    QStringList m_labels;
    QList<bool> m_hasLabel;
    int m_selectedSegment = -1;
};
