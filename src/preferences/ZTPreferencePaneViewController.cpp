/*
 * Uses one name for both the form and the widget's object name.
 */
#include "ZTPreferencePaneViewController.h"

ZTPreferencePaneViewController::ZTPreferencePaneViewController(
    const QString &nibName, QWidget *parent)
    : QWidget(parent)
    , m_nibName(nibName)
{
    setObjectName(nibName);
}
