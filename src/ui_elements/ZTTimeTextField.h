#pragma once

#include "core/ZTHeartBeat.h"

#include <QLabel>

// Shows the running time of the current project. A Control-click or a right
// click asks for time editing.
class ZTTimeTextField : public QLabel, public ZTHeartBeatVein {
    Q_OBJECT

public:
    explicit ZTTimeTextField(QWidget *parent = nullptr);
    ~ZTTimeTextField() override;

    // ZTHeartBeatVein
    void heartBeatDidUpdateTime(ZTHeartBeat &heartBeat, const QString &time) override;

Q_SIGNALS:
    void timeEditingRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
